// The page bridge's check that the website's session is signed in, run in its isolated world
// of a task's website pane; page_bridge_scripts.h says what it is called with.
(async (config, env) => {
  const text = (value, message) => {
    const given = value ?? '';
    if (typeof given !== 'string' || given.length > 2000) throw new Error(message);
    return given.trim();
  };
  const signedOut = text(config.signedOutSelector, 'Review the session check selectors.');
  const signedIn = text(config.signedInSelector, 'Review the session check selectors.');
  if (!signedOut) throw new Error('Add a signed-out selector to this session check.');
  const origins = [];
  for (const entry of text(config.sessionOrigins, 'Review the session check websites.').split(/\s+/).filter(Boolean)) {
    let parsed = null;
    try { parsed = new URL(entry); } catch (error) { parsed = null; }
    if (!parsed || !['http:', 'https:'].includes(parsed.protocol) || parsed.username || parsed.password ||
        parsed.pathname !== '/' || entry.includes('?') || entry.includes('#'))
      throw new Error(`Enter each session website as an origin, such as https://www.example.com, not "${entry}".`);
    origins.push(parsed.origin);
  }
  if (signedIn && !origins.length) throw new Error('Add the expected website to confirm a signed-in account.');
  const present = (selector) => {
    try {
      return env.query(selector).some(env.visible);
    } catch (error) {
      throw new Error('A session check selector is invalid. Review the step and retry.');
    }
  };
  const started = env.now();
  let readySince = null;
  for (;;) {
    const origin = env.origin();
    if (!/^https?:\/\//.test(origin) || (origins.length && !origins.includes(origin)))
      throw new Error('Return to the expected website in the task browser, then check sign-in again.');
    if (present(signedOut)) throw new Error(config.message || 'Sign in in the task browser, then check sign-in again.');
    if (env.ready()) {
      if (readySince === null) readySince = env.now();
      if (signedIn && present(signedIn)) return {signedIn: true, sessionCheck: 'signed_in_element_visible'};
      if (!signedIn && env.now() - readySince >= 500) return {signedIn: null, sessionCheck: 'no_sign_out_prompt'};
    } else {
      readySince = null;
    }
    if (env.now() - started > 5000)
      throw new Error('Tovik could not confirm the session. Check the account page and retry, or review the step settings.');
    await env.wait(100);
  }
})
