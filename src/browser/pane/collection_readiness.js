// The page bridge's wait for collection results, run in its isolated world of a task's
// website pane; page_bridge_scripts.h says what it is called with.
//
// Collect only what the page verifiably shows: results, or a confirmed empty state. The
// wait's key, default and bounds are the collection setting's: the program fills in the
// words that begin with a dollar sign once, at its first use of the script.
(async (config, env) => {
  const limit = config.$TIMEOUT_KEY ?? $TIMEOUT_DEFAULT;
  if (typeof limit !== 'number' || !Number.isFinite(limit) || limit < $TIMEOUT_MIN || limit > $TIMEOUT_MAX)
    throw new Error('Collection wait must be between $TIMEOUT_MIN and $TIMEOUT_MAX milliseconds.');
  const ready = typeof config.readySelector === 'string' ? config.readySelector.trim() : '';
  const empty = typeof config.emptyStateSelector === 'string' ? config.emptyStateSelector.trim() : '';
  if (empty && !ready) throw new Error('Choose a page-ready element before accepting an empty-results message.');
  for (const selector of [config.selector, ready, empty]) {
    if (typeof selector !== 'string' || !selector.trim()) continue;
    try {
      env.query(selector);
    } catch (error) {
      throw new Error('A collection selector is invalid. Review the collection settings before retrying.');
    }
  }
  const started = env.now();
  let emptySince = null;
  for (;;) {
    const isReady = !ready || env.query(ready).some(env.visible);
    if (isReady) {
      const nodes = env.resolveAll(config);
      if (nodes.length) return nodes;
    }
    if (isReady && empty && env.query(empty).some(env.visible)) {
      if (emptySince === null) emptySince = env.now();
      if (env.now() - emptySince >= 600) return [];
    } else {
      emptySince = null;
    }
    const left = limit - (env.now() - started);
    if (left <= 0)
      throw new Error('Collection could not be verified: no visible results or confirmed empty-results message. ' +
                      'The page may still be loading, require sign-in, or need a repaired target. Review the page, then retry.');
    await env.wait(Math.min(150, left));
  }
})
