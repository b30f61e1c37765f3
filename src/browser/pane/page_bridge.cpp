/*
 * Makes the two things a website pane needs before it opens: the bridge script that runs in its
 * documents and the window options that connect the engine's events to the program. The script
 * binds its document to a navigation, reports loads, carries out one step at a time and runs the
 * element picker, sending its results back as commands through the message handler. The options
 * carry callbacks that record loads, requests, forms and dialogs under the profile id, which is
 * the key they share. Those records are made at once, while store writes that follow from a
 * request are left to the blocking pool.
 */
#include "browser/pane/page_bridge.h"

#include <algorithm>
#include <iostream>
#include <new>

#include "browser/websites/browser_scope.h"
#include "browser/pane/late_page_requests.h"
#include "browser/pane/page_activity_script.h"
#include "browser/pane/page_bridge_scripts.h"
#include "browser/pane/page_dialogs.h"
#include "browser/pane/page_load_state.h"
#include "browser/pane/page_reports.h"
#include "ipc/blocking_pool.h"
#include "browser/profiles/profiles.h"
#include "json/writer.h"
#include "support/url.h"

namespace tovik::browser {

namespace {

// Runs in the isolated world: its globals (JSON, Promise, crypto, the functions below)
// are the world's own, so a page that replaces its own globals changes nothing here.
constexpr std::string_view k_bridge_template = R"js((() => {
  if (window.top !== window) return;
  const profileId = __TOVIK_PROFILE_ID__;
  const browserTargets = __TOVIK_BROWSER_TARGETS__;
  const checkSession = __TOVIK_CHECK_SESSION__;
  const collectionReadiness = __TOVIK_COLLECTION_READINESS__;
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.tovik;
  const invoke = async (command, args) => {
    if (!handler) return undefined;
    const answer = JSON.parse(await handler.postMessage({cmd: command, args}));
    if (Object.prototype.hasOwnProperty.call(answer, 'error')) throw new Error(String(answer.error));
    return answer.ok;
  };
  const documentId = Array.from(window.crypto.getRandomValues(new Uint32Array(4)),
                                (value) => value.toString(16).padStart(8, '0')).join('-');
  const documentStartedAt = performance.timeOrigin;
  // Asked by the program when this document reports its load, to tell it from the document
  // that replaced it meanwhile.
  window.__tovikDocumentId = documentId;
  const bindDocument = async (url) => {
    try {
      const binding = await invoke('focused_navigation_context', {profileId, url, documentId, documentStartedAt});
      return binding === undefined ? null : binding;
    } catch (error) {
      return null;
    }
  };
  const initialNavigationBinding = bindDocument(location.href);
  const wait = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  // A page that sends itself on before it reported its load (a timer of no delay, an inline
  // redirect) leaves the report to the document it sends the pane to, which is the same
  // navigation; one whose leaving came to nothing (the answer was no page) reports after all.
  let leaving = false;
  window.addEventListener('beforeunload', () => { leaving = true; });
  const unlessLeaving = async () => {
    if (!leaving) return;
    await wait(1000);
    leaving = false;
  };
  const reportTopPage = async () => {
    let captured = await initialNavigationBinding;
    for (let attempt = 0; attempt < 8; attempt += 1) {
      await unlessLeaving();
      const url = location.href;
      const confirmed = await bindDocument(url);
      await unlessLeaving();
      // A move the page's script asked for before now reaches the program ahead of this
      // report: the engine's timer that begins it is due before this one, and the engine's
      // question whether the page may go there travels to the program ahead of the report.
      await wait(0);
      if (captured && confirmed && captured.navigationId !== confirmed.navigationId) {
        await invoke('focused_page_loaded', {profileId, url, documentId, documentStartedAt, navigationBinding: captured});
        return;
      }
      if (!captured) captured = confirmed;
      if (location.href === url && (!captured || confirmed)) {
        const answer = await invoke('focused_page_loaded',
                                    {profileId, url, documentId, documentStartedAt, navigationBinding: confirmed});
        if (answer !== false) return;
      }
      await wait(40 * (attempt + 1));
    }
  };
  if (document.readyState === 'loading') {
    document.addEventListener('DOMContentLoaded', () => { reportTopPage(); }, {once: true});
  } else {
    queueMicrotask(() => { reportTopPage(); });
  }
  // Back and Forward may show a page without loading a document: one the engine kept whole
  // (restored from its back-forward cache, where no script of a new document runs) or another
  // entry of the page's own history. The address it now shows is told as a load's is, so the
  // address bar and the stored page follow; the pane may not have taken the new address yet
  // when the report comes (the report is then answered false and told again).
  const reportHistoryMove = async () => {
    for (let attempt = 0; attempt < 8; attempt += 1) {
      const url = location.href;
      let answer;
      try {
        answer = await invoke('focused_page_loaded', {profileId, url, documentId, documentStartedAt});
      } catch (error) {
        return;
      }
      if (answer !== false || location.href !== url) return;
      await wait(40 * (attempt + 1));
    }
  };
  window.addEventListener('pageshow', (event) => { if (event.persisted) reportHistoryMove(); });
  window.addEventListener('popstate', () => { reportHistoryMove(); });

  const report = (job, fields, left = {}) => invoke('complete_live_step', {input: {
    profileId, runId: job.runId, stepRunId: job.stepRunId, attemptNumber: job.attemptNumber,
    queueItemId: job.queueItemId ? job.queueItemId : null, ...fields}, ...left});
  const {visible, resolveAll, resolveAction, prepareAction, writeText, selectorFor} = browserTargets({
    document, location, getComputedStyle: (node) => window.getComputedStyle(node), escape: (value) => CSS.escape(value),
    HTMLInputElement, HTMLTextAreaElement, InputEvent, Event});
  const query = (selector) => Array.from(document.querySelectorAll(selector));
  const collectionNodes = (config) => collectionReadiness(config, {
    query, visible, resolveAll, now: () => performance.now(), wait});
__TOVIK_DISCUSSION_SOURCES__
  const collectionExtraction = __TOVIK_COLLECTION_EXTRACTION__;
  const readArticleBrief = __TOVIK_ARTICLE_BRIEF__;
  const collectCraigslistCards = __TOVIK_LISTING_CARDS__;
  const collectRentalCards = __TOVIK_RENTAL_CARDS__;
  const collectLeverJobs = __TOVIK_JOB_BOARD__;
  const own = (object, key) => Object.prototype.hasOwnProperty.call(object, key);
  const given = (value) => value !== undefined && value !== null;
  const collectItems = async (stepType, config) => {
    const url = location.href;
    if (config.matchSourceFragment === true && new URL(config.expectedPageUrl).href !== url)
      throw new Error('The browser is on a different source page. Reopen the configured page and retry.');
    const env = {collectionNodes, visible, url, validateSelector: (selector) => document.querySelector(selector), document};
    let output;
    if (stepType === 'extract_text' && given(config.articleBrief)) {
      // The article is parsed into a detached template: nothing of it enters the live page
      // and none of its scripts runs.
      output = await readArticleBrief(config, {url, fetch: (...args) => window.fetch(...args), parse: (html) => {
        const template = document.createElement('template');
        template.innerHTML = html;
        return template.content;
      }});
    } else if (stepType === 'extract_links' && own(config, 'leverJobRole')) {
      output = await collectLeverJobs(config, env);
    } else if (stepType === 'extract_links' && given(config.craigslistSearch)) {
      output = await collectCraigslistCards(config, env);
    } else if (stepType === 'extract_links' && given(config.appfolioBoard)) {
      output = await collectRentalCards(config, env);
    } else {
      output = await collectionExtraction(stepType, config, env);
    }
    if (location.href !== url) throw new Error('The page changed while collecting these items. Review the page and retry.');
    return output;
  };
  // How long a click waits at most for what it set off, and how long once all of it ended.
  const clickSettlingMs = __TOVIK_CLICK_SETTLING_MS__;
  const clickQuietMs = __TOVIK_CLICK_QUIET_MS__;
  // The page's own world tells, through events named with this token, whether work the
  // click set off there (a timer, a request, an animation frame) is still pending.
  const activityToken = __TOVIK_ACTIVITY_TOKEN__;
  const pageActivity = {
    send: (name) => document.dispatchEvent(new Event(`${activityToken}:${name}`)),
    // Whether anything the click set off is pending (`busy`), and whether a request is.
    state: () => {
      const state = { busy: false, requesting: false };
      const busy = () => { state.busy = true; };
      const requesting = () => { state.requesting = true; };
      document.addEventListener(`${activityToken}:busy`, busy);
      document.addEventListener(`${activityToken}:requesting`, requesting);
      try {
        pageActivity.send('ask');
      } finally {
        document.removeEventListener(`${activityToken}:busy`, busy);
        document.removeEventListener(`${activityToken}:requesting`, requesting);
      }
      return state;
    },
  };
  // Whether an event the page's handlers left to the browser begins a navigation of this
  // page: a form sent (but to a dialog), or a link to another document.
  const beginsNavigation = (event) => {
    if (event.defaultPrevented) return false;
    if (event.type === 'submit') return String(event.target.method || '').toLowerCase() !== 'dialog';
    const link = event.target instanceof Element ? event.target.closest('a[href], area[href]') : null;
    if (!link || link.hasAttribute('download')) return false;
    let address;
    try { address = new URL(link.href, location.href); } catch (error) { return false; }
    if (!['http:', 'https:'].includes(address.protocol)) return false;
    const here = new URL(location.href);
    return !(address.hash && address.origin === here.origin && address.pathname === here.pathname &&
             address.search === here.search);
  };
  // Waits until the click's navigation began (`leaving` settles), or nothing the click set
  // off is pending and the page stayed quiet a moment more since the click's handlers
  // returned, or the settling time ran out. What is still pending then holds the click no
  // longer, a request not yet answered too (a long poll, an event stream, a slow beacon):
  // the click reports, and what the page sends later still counts for it while the run
  // stays on the page. Only a request answered just before the end holds the click that
  // quiet moment more, in which the page acts on the answer (sends its form, goes to an
  // address).
  const settleClick = async (startedAt, clickedAt, navigationExpected, leaving) => {
    let left = false;
    leaving.then(() => { left = true; });
    let quietSince = clickedAt;
    // When a request the click set off was last seen unanswered (its answer began to come
    // since), or else when the click's handlers returned.
    let answeredAt = clickedAt;
    for (;;) {
      await Promise.race([leaving, wait(10)]);
      if (left) return;
      const at = performance.now();
      const activity = pageActivity.state();
      if (at - startedAt >= clickSettlingMs && (activity.requesting || at - answeredAt >= clickQuietMs)) return;
      if (activity.requesting) answeredAt = at;
      if (navigationExpected || activity.busy) quietSince = at;
      else if (at - quietSince >= clickQuietMs) return;
    }
  };
  // The window a link or a form submission is aimed at: a new one unless it is this page,
  // its parents or a frame of the page by that name.
  const opensNewWindow = (event) => {
    let target = '';
    if (event.type === 'submit') {
      const form = event.target;
      const submitter = event.submitter;
      target = submitter && submitter.hasAttribute('formtarget') ? submitter.formTarget : form.target;
    } else {
      const link = event.target instanceof Element ? event.target.closest('a[href], area[href]') : null;
      if (!link) return false;
      target = link.target;
    }
    if (!target) {
      const base = document.querySelector('base[target]');
      target = base ? base.target : '';
    }
    const name = String(target).toLowerCase();
    if (name === '' || name === '_self' || name === '_parent' || name === '_top') return false;
    return name === '_blank' || !document.querySelector(`iframe[name="${CSS.escape(target)}"], frame[name="${CSS.escape(target)}"]`);
  };
  // Settles once the page is about to leave for another document (the old page is asked to
  // unload just before its navigation begins), noting when.
  const pageLeaving = () => new Promise((resolve) => {
    window.addEventListener('beforeunload', () => {
      pageLeftAt = performance.timeOrigin + performance.now();
      resolve();
    }, {once: true});
  });
  const act = (config) => {
    const {node, evidence} = resolveAction(config);
    const selector = selectorFor(node);
    prepareAction(node, config);
    return {node, output: {selector, targetResolution: evidence}};
  };
  const executors = {
    wait: async (config) => {
      const milliseconds = Number(config.milliseconds ?? 1000);
      if (Number.isFinite(milliseconds) && milliseconds > 0) await wait(Math.min(milliseconds, 120000));
      return {};
    },
    click: async (config) => {
      const {node, output} = act(config);
      // What the click would open in a window of its own (a link or a form aimed at a new
      // window) is not followed: the task acts on its own page only. The page's own
      // handlers hear the click first; what they leave to the browser is held back here,
      // before the link opener or the engine would act on it.
      let opensWindow = false;
      const holdBack = (event) => {
        if (event.defaultPrevented || !opensNewWindow(event)) return;
        event.preventDefault();
        opensWindow = true;
      };
      document.addEventListener('click', holdBack);
      window.addEventListener('submit', holdBack);
      // A window the page's own script opens is refused by the shell, which says so here
      // with the sentence that names it.
      let refusedWindow = null;
      window.__tovikWindowRefused = (sentence) => { refusedWindow = String(sentence ?? ''); };
      // The click reports once a navigation it set off has begun, so that the next step is
      // handed to the page it leads to; or once nothing it set off can still move the page:
      // forms that check their fields first submit a moment after the click, from a timer or
      // once a request answered.
      const leaving = pageLeaving();
      // The clicks and submissions the click caused, judged once the page's handlers ran.
      const heard = [];
      const hear = (event) => { heard.push(event); };
      document.addEventListener('click', hear);
      window.addEventListener('submit', hear);
      const startedAt = performance.now();
      let clickedAt = startedAt;
      pageActivity.send('watch');
      try {
        actionMade = true;
        node.click();
      } finally {
        pageActivity.send('clicked');
        clickedAt = performance.now();
        document.removeEventListener('click', holdBack);
        window.removeEventListener('submit', holdBack);
        document.removeEventListener('click', hear);
        window.removeEventListener('submit', hear);
      }
      const windowSentence = 'This click opens a new window, which the task does not follow. Open that page with an "Open a website" step instead.';
      try {
        if (opensWindow) throw new Error(windowSentence);
        await settleClick(startedAt, clickedAt, heard.some(beginsNavigation), leaving);
      } finally {
        pageActivity.send('end');
      }
      // A window the page asked for beside sending its own page on (a submit handler that
      // opens one and lets the form go) is named in the click's outcome: the click's page
      // went on, and that is what the step follows. Only a click whose window was all it
      // did fails for it.
      if (opensWindow || (refusedWindow !== null && pageLeftAt === null)) throw new Error(windowSentence);
      return refusedWindow === null ? output : {...output, windowRefused: refusedWindow};
    },
    // An entry owns what its events set off, as a click does: a page whose input or change
    // handler sends it elsewhere (a search that goes to its results) is left by the entry,
    // which reports once that navigation began, and whose load is then the entry's.
    enter_text: async (config) => {
      const {node, output} = act(config);
      const leaving = pageLeaving();
      const startedAt = performance.now();
      let written;
      pageActivity.send('watch');
      try {
        actionMade = true;
        written = writeText(node, config.text);
      } finally {
        pageActivity.send('clicked');
      }
      try {
        await settleClick(startedAt, performance.now(), false, leaving);
      } finally {
        pageActivity.send('end');
      }
      return {...output, ...written};
    },
    scroll: async (config) => {
      const amount = Number(config.amount ?? 800);
      window.scrollBy({top: amount, behavior: 'smooth'});
      await wait(450);
      return {amount};
    },
    check_session: (config) => checkSession(config, {
      origin: () => location.origin, ready: () => document.readyState !== 'loading', query, visible,
      now: () => performance.now(), wait}),
    read_job_posting: async (config) => {
      await wait(900);
      const text = (node) => String(node.innerText || node.textContent || '').replace(/\s+/g, ' ').trim();
      const first = (selectors) => {
        for (const selector of selectors) {
          const node = document.querySelector(selector);
          if (node && text(node)) return text(node);
        }
        return '';
      };
      const description = first([
        '#jobDescriptionText', '[data-testid="jobsearch-JobComponent-description"]', '[data-testid="job-description"]',
        '.jobsearch-jobDescriptionText', '[class*="job-description"]', '[class*="jobDescription"]', 'article'])
        .slice(0, 100000);
      if (description.length < Number(config.minimumDescriptionLength || 120))
        throw new Error('Tovik could not find a complete job description on this page. The posting may require sign-in or a repaired page target.');
      return {
        title: first(['h1[data-testid="jobsearch-JobInfoHeader-title"]', 'h1[data-testid="job-title"]', 'h1']),
        company: first(['[data-testid="inlineHeader-companyName"]', '[data-testid="company-name"]',
                        '[class*="companyName"]', '[class*="company-name"]']),
        description, url: location.href};
    },
    extract_text: (config) => collectItems('extract_text', config),
    extract_links: (config) => collectItems('extract_links', config),
  };
  // The element an action acts on as a person sees it: its label or its text, without the
  // characters that would hide or reorder what the person reads, and what kind of control it
  // is. With the page's address it is what an approval names.
  const personText = __TOVIK_PERSON_TEXT__;
  const elementKind = (node) => {
    const tag = node.tagName.toLowerCase();
    const type = String(node.getAttribute('type') || '').toLowerCase();
    if (tag === 'button' || (tag === 'input' && ['submit', 'button', 'reset', 'image'].includes(type)) ||
        node.getAttribute('role') === 'button') return 'button';
    if (tag === 'a' || node.getAttribute('role') === 'link') return 'link';
    if (tag === 'input' && (type === 'checkbox' || type === 'radio')) return 'checkbox';
    if (tag === 'option') return 'option';
    if (tag === 'input' || tag === 'textarea' || tag === 'select' || node.isContentEditable) return 'field';
    return 'element';
  };
  const seenAs = (node) => {
    const named = (ids) => String(ids || '').split(/\s+/).filter(Boolean)
      .map((id) => { const label = document.getElementById(id); return label ? label.innerText || label.textContent : ''; }).join(' ');
    const kind = elementKind(node);
    const candidates = [
      node.getAttribute('aria-label'), named(node.getAttribute('aria-labelledby')),
      node.labels && node.labels.length ? Array.from(node.labels, (label) => label.innerText || label.textContent).join(' ') : '',
      kind === 'button' && node instanceof HTMLInputElement ? node.value : '',
      kind === 'field' ? '' : node.innerText || node.textContent,
      node.getAttribute('placeholder'), node.getAttribute('title'), node.getAttribute('alt'), node.getAttribute('name')];
    for (const candidate of candidates) {
      const text = personText(candidate);
      if (text) return text;
    }
    return null;
  };
  const describeAction = (config) => {
    let node = null;
    try {
      node = resolveAction(config).node;
    } catch (error) {
      node = null;
    }
    const element = node ? seenAs(node) : null;
    return {url: location.href, element, kind: element === null ? null : elementKind(node)};
  };
  window.__tovikDescribeAction = (config) => JSON.stringify(describeAction(config));
  // Whether the page is still the one an approval named: the same address (its fragment
  // aside, which moves within one document) and the same element as the person saw it.
  const withoutFragment = (url) => String(url).split('#')[0];
  const isApprovedPage = (approved, now) => withoutFragment(approved.url) === withoutFragment(now.url) &&
    (approved.element ?? null) === now.element && (approved.kind ?? null) === now.kind;
  // When the step under way sent the page elsewhere; the report tells it, so that the next
  // step waits for the page the navigation brings.
  let pageLeftAt = null;
  // Whether the click or text entry under way reached the page's element (its events may
  // have run the page's own scripts); its report tells it, so that the durable record of
  // the action says whether it was made.
  let actionMade = false;
  const pageActions = ['click', 'enter_text'];
  window.__tovikExecuteStep = async (job) => {
    pageLeftAt = null;
    actionMade = false;
    const made = () => (pageActions.includes(job.stepType) ? {actionMade} : {});
    let outcome;
    let left = {};
    try {
      if (job.documentId && job.documentId !== documentId)
        throw new Error('The page changed before this posting could be read. Reopen the posting and retry.');
      const config = typeof job.config === 'string' ? JSON.parse(job.config) : (job.config ?? {});
      if (Array.isArray(job.allowedWebsiteOrigins) && !job.allowedWebsiteOrigins.includes(location.origin))
        throw new Error('This page is outside the repeated group\'s allowed websites. Review its website permissions before continuing.');
      const executor = Object.prototype.hasOwnProperty.call(executors, job.stepType) ? executors[job.stepType] : null;
      if (!executor) throw new Error(`Live execution does not support ${job.stepType} yet.`);
      // An approved action is made only on the page its approval named; on another, nothing
      // is done and the engine asks again, naming this page.
      if (job.approvedPage && !isApprovedPage(job.approvedPage, describeAction(config))) {
        left = {approvedPageChanged: true};
        throw new Error('The page changed after this action was approved, so nothing was done on it.');
      }
      let output = await executor(config);
      // A step that followed its page as it moved by itself says where it ended.
      if (typeof job.pageMoved === 'string') output = {...output, pageUrl: location.href, pageMoved: job.pageMoved};
      left = pageLeftAt === null ? made() : {pageLeftAt, ...made()};
      outcome = {success: true, outputJson: JSON.stringify(output), errorMessage: null};
    } catch (error) {
      const message = error && error.message ? error.message : String(error);
      outcome = {success: false, outputJson: null, errorMessage: message};
      left = {...left, ...made()};
    }
    // The step is reported once, with what the step itself did: a report the engine could
    // not take (a step no longer current) is no failure of the step, and one that meets a
    // busy store is kept by the engine and written once the store is free.
    await report(job, outcome, left).catch(() => {});
  };

  // The page half of the element picker: armed and disarmed by the native side, one picker
  // per generation in this document; each late answer acts only for its own request.
  let pickerGeneration = 0;
  let pickerRequestId = null;
  const foldText = (value) => String(value ?? '').replace(/\s+/g, ' ').trim().slice(0, 4096);
  const attribute = (el, name) => {
    const value = el.getAttribute(name);
    return value ? value : null;
  };
  const buildLocator = (el) => {
    const text = foldText(el.innerText || el.textContent || '');
    const tagName = el.tagName.toLowerCase();
    const ariaLabel = attribute(el, 'aria-label');
    return {
      pageOrigin: location.origin, selector: selectorFor(el), role: attribute(el, 'role') ?? tagName,
      name: ariaLabel ?? text, text, id: el.id ? el.id : null,
      testId: attribute(el, 'data-testid') ?? attribute(el, 'data-test'), nameAttr: attribute(el, 'name'), ariaLabel,
      tagName};
  };
  const failureReason = (error, fallback) => (error && error.message ? error.message : fallback);
  window.__tovikBeginPicker = (selectionMode = 'add', requestId, generation, expectedDocumentId = null) => {
    if (!requestId || !Number.isSafeInteger(generation) || generation < 1 || window.top !== window ||
        (location.protocol !== 'http:' && location.protocol !== 'https:') || document.readyState === 'loading' ||
        (expectedDocumentId !== null && expectedDocumentId !== undefined && expectedDocumentId !== documentId))
      return false;
    if (generation < pickerGeneration || (generation === pickerGeneration && pickerRequestId === null)) return false;
    if (generation === pickerGeneration && requestId === pickerRequestId) return true;
    if (typeof window.__tovikCancelPicker === 'function') window.__tovikCancelPicker();
    pickerGeneration = generation;
    pickerRequestId = requestId;
    const fields = {profileId, selectionMode, requestId, documentId};
    let outlined = null;
    let ended = false;
    const clearOutline = () => {
      if (outlined) outlined.style.outline = '';
      outlined = null;
    };
    const end = (withReport) => {
      if (ended) return;
      ended = true;
      clearOutline();
      document.removeEventListener('mousemove', hover, true);
      document.removeEventListener('click', pick, true);
      document.removeEventListener('keydown', key, true);
      if (pickerRequestId === requestId) {
        pickerRequestId = null;
        window.__tovikCancelPicker = null;
      }
      if (withReport) invoke('focused_element_selection_cancelled', fields).catch(() => {});
    };
    const cancelWithReason = (reason) =>
      invoke('focused_element_selection_cancelled', {...fields, reason}).catch(() => {});
    const hover = (event) => {
      clearOutline();
      outlined = event.target;
      if (outlined && outlined.style) {
        outlined.style.outline = '3px solid #3f8b69';
        outlined.style.outlineOffset = '2px';
      }
      event.stopPropagation();
    };
    const key = (event) => {
      if (event.key !== 'Escape') return;
      event.preventDefault();
      event.stopPropagation();
      end(true);
    };
    const pick = (event) => {
      event.preventDefault();
      event.stopImmediatePropagation();
      let locator;
      try {
        locator = buildLocator(event.target);
      } catch (error) {
        end(false);
        cancelWithReason(failureReason(error, 'Could not select this element. Choose another target.'));
        return;
      }
      end(false);
      invoke('focused_element_selected', {profileId, locator, selectionMode, requestId, documentId}).catch((error) => {
        cancelWithReason(failureReason(error, 'Could not select this element. Choose another target.'));
      });
    };
    window.__tovikCancelPicker = (expectedRequestId) => {
      if (expectedRequestId === undefined || expectedRequestId === requestId) end(false);
    };
    document.addEventListener('mousemove', hover, true);
    document.addEventListener('click', pick, true);
    document.addEventListener('keydown', key, true);
    invoke('focused_picker_ready', {profileId, requestId, documentId, url: location.href}).then((ready) => {
      if (ready !== true && pickerRequestId === requestId) end(false);
    }, (error) => {
      if (pickerRequestId !== requestId) return;
      end(false);
      cancelWithReason(failureReason(error, 'Could not prepare page selection. Try again.'));
    });
    return true;
  };
})();
)js";

}  // namespace

// Turns the template into the text of one profile's bridge by replacing placeholders with
// JavaScript source. The placeholders stand where an expression or whole statements belong,
// without quotes around them, so every piece must already be valid source at its place: a quoted
// string, a number, a function expression or a run of declarations. An error in one piece stops
// the whole script from parsing, and with it load reports, steps and the picker.
std::string build_page_bridge_script(std::string_view profile_id) {
    std::string literal;
    // The quotes come from the JSON writer, since the template has none around the placeholder. An
    // id such as a"b arrives as "a\"b" and stays one string in the script instead of ending it
    // early.
    json::write_string(literal, profile_id);
    // A copy, because the template is a constant that serves every profile. Its load report tries
    // up to eight times, pausing 40, 80 and so on to 320 ms, 1440 ms in all, while the program
    // answers false or the address and binding do not settle. If the binding taken at the start
    // and the one just confirmed name different navigations, the first is reported and the loop
    // ends, so a load is not credited to the later navigation.
    std::string script(k_bridge_template);
    // The upper limit on a click or text entry, measured from its start, and the same constant the
    // activity script receives. With a start at 0, a request still unanswered at 500 ms no longer
    // holds the step, which reports then. A request last seen unanswered at 480 ms holds it until
    // about 580 ms, so that the page can act on the answer.
    const std::string settling = std::to_string(k_click_settling_ms);
    // The idle time that lets a click report before the upper limit. If its handlers return at 5
    // ms and nothing is pending, it reports near 105 ms; if a timer was last seen pending at 300
    // ms, near 400 ms. A click that should begin a navigation gets no such early end: it waits for
    // the page to leave or for the limit.
    const std::string quiet = std::to_string(k_click_quiet_ms);
    std::string token;
    // Must be the same token that the activity script carries, because the two scripts live in
    // separate worlds and meet only through DOM events named with it. With different tokens the
    // bridge's question would go unheard, every click would look idle, and steps would report
    // while page work was still pending.
    json::write_string(token, page_activity_token());
    // The discussion source is written as a module, but it is pasted inside a function body, where
    // an export statement is a syntax error. Only the first occurrence is looked for, so a second
    // export in that source would remain and break the script.
    const std::size_t exported = k_discussion_sources_script.find("export ");
    // Seven is the length of the searched word with its space. A source that reads "// note,
    // export const a = 1;" is cut to "const a = 1;", so whatever stands before the export is
    // dropped too. The result is a view into the constant and copies nothing.
    const std::string_view discussion_sources =
        exported == std::string_view::npos ? std::string_view() : k_discussion_sources_script.substr(exported + 7);
    // Filled in order, each once: a piece inserted earlier never holds a later placeholder.
    const std::pair<std::string_view, std::string_view> pieces[] = {
        {"__TOVIK_PROFILE_ID__", literal},
        {"__TOVIK_BROWSER_TARGETS__", k_browser_targets_script},
        {"__TOVIK_CHECK_SESSION__", k_check_session_script},
        {"__TOVIK_PERSON_TEXT__", k_person_text_script},
        {"__TOVIK_COLLECTION_READINESS__", collection_readiness_script()},
        {"__TOVIK_DISCUSSION_SOURCES__", discussion_sources},
        {"__TOVIK_COLLECTION_EXTRACTION__", k_collect_page_items_script},
        {"__TOVIK_ARTICLE_BRIEF__", k_read_article_brief_script},
        {"__TOVIK_LISTING_CARDS__", k_collect_listing_cards_script},
        {"__TOVIK_RENTAL_CARDS__", k_collect_rental_cards_script},
        {"__TOVIK_JOB_BOARD__", k_collect_job_board_script},
        {"__TOVIK_CLICK_SETTLING_MS__", settling},
        {"__TOVIK_CLICK_QUIET_MS__", quiet},
        {"__TOVIK_ACTIVITY_TOKEN__", token},
    };
    // Each pass searches from the start and replaces the first match only, so the table need not
    // follow the template's order, but a placeholder named earlier, even in a script comment,
    // would take the text meant for its real place. One that is absent makes find return npos, and
    // replace then throws std::out_of_range. A new placeholder therefore needs both its table
    // entry and exactly one place in the template.
    for (const auto& [placeholder, text] : pieces)
        script.replace(script.find(placeholder), placeholder.size(), text);
    // The finished script keeps state per document. The flags for a page left and an action made
    // are shared by all steps and reset as each begins, so two steps must not overlap in one
    // document. Picker generations may only grow: while generation 3 is active, 2 is refused and a
    // repeat of the same request answers true; once it has ended, 3 is refused as well and the
    // next picker needs 4.
    return script;
}

// Prepares the options of a profile's website pane and opens nothing itself. Whatever can fail
// comes first, so a refused address or a builder error returns before the profile's load and
// dialog records are cleared. The callbacks outlive this call: they own a copy of the profile id
// and hold the app through a weak handle, locked again at each use.
Result<platform::shell::WindowOptions> create_site_pane(const platform::shell::AppHandle& app,
                                                        std::string_view profile_id, std::string_view label,
                                                        std::string_view address) {
    // Asks only whether the address parses. It says nothing of scheme or scope; moves are judged
    // by the navigation filter below.
    if (!support::Url::parse(address))
        return fail("Invalid session URL");
    // The builder takes label, address and profile id, while this function takes profile id, label
    // and address. All of them are string views, so a swapped pair would compile without a word.
    auto options = TRY(profile_pane_builder(label, address, profile_id));
    // Written for this profile alone: the id is fixed in the text and sent with the script's
    // commands, so the script cannot be reused for another profile's pane.
    options.page_bridge_script = build_page_bridge_script(profile_id);
    // The same text for every pane of the process, as it holds no profile. The bridge uses it
    // during clicks and text entries; without it no pending timer or request would be seen and
    // they would settle after the quiet time.
    options.page_activity_script = build_page_activity_script();
    // The filter is asked as the engine asks whether the page may go on, which is the first
    // this process hears of a move the page's own script began: the page's load report then
    // waits for it (focused_page_loaded).
    options.navigation_filter = [weak = platform::shell::WeakAppHandle(app),
                                 profile = std::string(profile_id)](std::string_view url) {
        // The hold is tested first, so while the profile's moves are held the scope is not
        // consulted at all. The app handle is locked at each question, since the app may have gone
        // since the pane was made. Answering false refuses the move.
        if (page_moves_held(profile) || !is_navigation_allowed(weak.lock(), profile, url))
            return false;
        // Reached only by a move that passed both tests. Noting it before the tests would record a
        // refused move as asked, and a load report could then wait for a page that is not coming.
        note_navigation_asked(profile, url);
        return true;
    };
    // Loads and dialogs are recorded by profile and not by pane, so what an earlier pane of this
    // profile left behind would be taken for the new one's. Clearing happens before the options
    // are returned, hence before a pane made from them can report anything.
    forget_page_loads(profile_id);
    forget_page_dialogs(profile_id);
    // The profile is copied into a string because the parameter is a view that may be gone when a
    // dialog appears. The same holds for the other callbacks here.
    options.script_dialog_observer = [profile = std::string(profile_id)](const platform::shell::ScriptDialog& dialog) {
        note_page_dialog(profile, dialog);
    };
    // Each request the page starts counts for the page action it may belong to (a load the
    // pane begins is one as well); one that comes after actions recorded as sending nothing
    // turns those records' word into a request, written on the blocking pool in the pane's
    // order of page writes. A navigation that sends a form is told before its load begins.
    auto late_write = [weak = platform::shell::WeakAppHandle(app), profile = std::string(profile_id)](
                          std::vector<QuietPageAction> quiet, LateRequest request) {
        // Locked once and kept in a local, so that the handle tested is the very one the job below
        // receives.
        platform::shell::AppHandle owner = weak.lock();
        // A request that follows no quiet action ends here and costs no job on the pool. With the
        // app gone there is nowhere to run the write, so it is dropped.
        if (quiet.empty() || !owner.valid())
            return;
        // Lack of memory while the job is prepared loses this note alone: the observer returns
        // normally and the exception does not travel into the shell that called it. Other
        // exceptions are not caught.
        try {
            // The job runs after this call has returned, so it owns all it needs: the handle and
            // profile are copied, and the list is moved, as its parameter ends with the call.
            // Writing here directly would make the engine's callback wait for the store.
            ipc::run_blocking(owner, [owner, profile, quiet = std::move(quiet), request] {
                auto noted = note_request_after_quiet_actions(owner, profile, quiet, request);
                // The observer has already returned by now, so a failed write has no caller to go
                // to and is told on the error stream only. The page's request is not affected.
                if (!noted)
                    std::cerr << "[tovik-browser] a later request of a page could not be noted: " << noted.error()
                              << '\n';
            });
        } catch (const std::bad_alloc&) {
        }
    };
    // Shared by the request observer and the load observer, so that a load the pane begins passes
    // through the same bookkeeping as a request made by the page.
    auto requested = [profile = std::string(profile_id), late_write](std::string_view address) {
        // The argument is evaluated first: the request is noted at once, on the calling thread,
        // and yields the actions earlier recorded as sending nothing. Only the correction of their
        // stored records is deferred.
        late_write(note_page_request(profile, address), LateRequest::request);
    };
    // The address goes unused, as the profile alone tells which actions the form may belong to.
    // The separate kind lets the stored record tell a form sent from a plain request.
    options.form_send_observer = [profile = std::string(profile_id), late_write](std::string_view) {
        late_write(note_page_form_sent(profile), LateRequest::form_sent);
    };
    options.page_load_observer = [profile = std::string(profile_id), requested](platform::shell::PageLoad event,
                                                                                std::string_view url) {
        // Started and Committed are matched by name and whatever else comes is taken as the end of
        // the load. A new kind of load event would therefore count as finished unless it gets a
        // branch of its own.
        if (event == platform::shell::PageLoad::Started) {
            // The request is noted before the load is marked as started, so the actions it may
            // belong to are judged by the state from before this load.
            requested(url);
            note_page_load_started(profile);
        } else if (event == platform::shell::PageLoad::Committed) {
            // The address is passed again because a redirect may have changed it since the start:
            // a load begun at /old can commit at /new, and the record should name the page that
            // came.
            note_page_load_committed(profile, url);
        } else
            note_page_load_finished(profile);
    };
    // The load observer captured its own copy above, so both observers work independently, yet
    // record under the same profile.
    options.request_observer = requested;
    // The run learns of the failure on the blocking pool, which may read the store; the
    // state is noted here first, so that the page's own reports that follow (an error
    // page's) already find it.
    options.load_failure_observer = [weak = platform::shell::WeakAppHandle(app),
                                     profile = std::string(profile_id)](const platform::shell::PageLoadFailure& failure) {
        // A picture or a fetch of a page that came, asking for a sign-in, goes without; the
        // page and the step on it go on.
        if (!failure.main_document)
            return;
        // The inner call finishes before the outer one begins, which gives the order described
        // above: the failure is recorded first, and what that yields is handed on to the run.
        // Swapped or deferred, an error page's report could arrive while the load still seemed
        // under way.
        tell_run_of_failed_load(weak.lock(), profile, note_page_load_failed(profile, failure));
    };
    // Nothing in the callbacks refers to this function's arguments or locals any more, so the
    // caller may keep the options for as long as the pane lives.
    return options;
}

}  // namespace tovik::browser
