// Target resolution and the click and text actions of the page bridge, run in its isolated
// world of a task's website pane; page_bridge_scripts.h says what it is called with.
//
// A step acts on exactly one visible element whose recorded identity still matches; any
// doubt stops the step with a sentence that says what to do, rather than acting on a guess.
((env) => {
  const {document, location, getComputedStyle, escape, HTMLInputElement, HTMLTextAreaElement, InputEvent, Event} = env;
  const normalize = (value) => String(value ?? '').replace(/\s+/g, ' ').trim();
  const query = (selector) => {
    if (!selector) return [];
    try {
      return Array.from(document.querySelectorAll(selector));
    } catch (error) {
      throw new Error('The selected target has an invalid selector. Choose the target again.');
    }
  };
  const visible = (node) => {
    if (!node || !node.isConnected) return false;
    const style = getComputedStyle(node);
    if (style.display === 'none' || style.visibility === 'hidden' || style.visibility === 'collapse') return false;
    const rect = node.getBoundingClientRect();
    return rect.width > 0 && rect.height > 0;
  };
  const name = (node) => normalize(node.getAttribute('aria-label')) || normalize(node.innerText) ||
                         normalize(node.textContent);
  const role = (node) => node.getAttribute('role') || node.tagName.toLowerCase();
  const locatorFor = (config) => {
    const locator = config.locators && typeof config.locators === 'object' ? config.locators : {};
    // A selector the user edited never falls back to the element picked before.
    if (config.selector && locator.selector && config.selector !== locator.selector) return {};
    return locator;
  };
  const selectors = (config) => {
    const locator = locatorFor(config);
    const list = [config.selector, locator.selector];
    for (const [key, attribute] of [['id', 'id'], ['testId', 'data-testid'], ['testId', 'data-test'],
                                    ['nameAttr', 'name'], ['ariaLabel', 'aria-label']]) {
      if (locator[key]) list.push(`[${attribute}="${escape(String(locator[key]))}"]`);
    }
    return [...new Set(list.filter((entry) => typeof entry === 'string' && entry.trim() !== ''))];
  };
  const wantedName = (locator) => normalize(locator.name) || normalize(locator.text);
  const matchesIdentity = (node, locator) => {
    if (locator.tagName && node.tagName.toLowerCase() !== String(locator.tagName).toLowerCase()) return false;
    if (locator.role && role(node) !== locator.role) return false;
    const wanted = wantedName(locator);
    return !wanted || name(node) === wanted;
  };
  const semanticMatches = (locator) => {
    if (!wantedName(locator) || !(locator.role || locator.tagName)) return [];
    return Array.from(document.querySelectorAll('*')).filter((node) => visible(node) && matchesIdentity(node, locator));
  };
  const inactive = (node) => node.disabled === true || node.getAttribute('aria-disabled') === 'true' ||
                             node.closest('[inert], [aria-disabled="true"], :disabled') !== null;
  const resolveAll = (config) => {
    for (const selector of selectors(config)) {
      const nodes = query(selector).filter(visible);
      if (nodes.length) return nodes;
    }
    return semanticMatches(locatorFor(config));
  };
  const resolveAction = (config) => {
    const locator = locatorFor(config);
    if (locator.pageOrigin && locator.pageOrigin !== location.origin)
      throw new Error('This target was selected on a different website. Review this page and choose the target again.');
    let nodes = [];
    let strategy = 'exact_name';
    const candidates = selectors(config);
    for (let index = 0; index < candidates.length && !nodes.length; index += 1) {
      nodes = query(candidates[index]).filter(visible);
      if (nodes.length) strategy = index === 0 ? 'selector' : 'recorded_attribute';
    }
    if (!nodes.length) nodes = semanticMatches(locator);
    if (!nodes.length) throw new Error('Could not find the selected element. Review the page and choose the target again.');
    if (nodes.length > 1)
      throw new Error(`The target matches ${nodes.length} visible elements. Choose one specific element before retrying.`);
    const node = nodes[0];
    if (!matchesIdentity(node, locator))
      throw new Error('The selected element has changed since it was recorded. Review it and choose the target again.');
    if (inactive(node))
      throw new Error('The selected element is disabled or inactive. Wait for it to become available before retrying.');
    return {node, evidence: {strategy, matchedCount: 1}};
  };
  const prepareAction = (node, config) => {
    node.scrollIntoView({block: 'center', inline: 'center'});
    if (!visible(node) || !matchesIdentity(node, locatorFor(config)))
      throw new Error('The target changed while preparing the action. Review the page before retrying.');
    if (inactive(node)) throw new Error('The selected element became disabled. Review the page before retrying.');
    const style = getComputedStyle(node);
    if (style.pointerEvents === 'none' || style.opacity === '0')
      throw new Error('The selected element is not currently interactive. Review the page before retrying.');
    if (typeof document.elementFromPoint === 'function') {
      const rect = node.getBoundingClientRect();
      const top = document.elementFromPoint(rect.left + rect.width / 2, rect.top + rect.height / 2);
      if (!top || (top !== node && !node.contains(top)))
        throw new Error('Another element covers this target. Take control to dismiss the dialog or review the page before retrying.');
    }
  };
  const textTypes = ['text', 'search', 'email', 'url', 'tel', 'number', 'date', 'time', 'datetime-local', 'month', 'week'];
  const writeText = (node, text) => {
    const type = String(node.type || '').toLowerCase() || 'text';
    if (type === 'password') throw new Error('Passwords must be entered during user takeover, never stored in a worker.');
    const isArea = node instanceof HTMLTextAreaElement;
    if (!isArea && !(node instanceof HTMLInputElement && textTypes.includes(type)))
      throw new Error('This element is not a supported text field. Choose an input or text area, or take control to edit it.');
    if (node.readOnly || node.disabled || node.getAttribute('aria-readonly') === 'true')
      throw new Error('This field cannot be edited. Review the page before retrying.');
    if (typeof text !== 'string') throw new Error('Add the text this step should enter before running it.');
    if (typeof node.maxLength === 'number' && node.maxLength >= 0 && text.length > node.maxLength)
      throw new Error('The text exceeds this field\u2019s maximum length. Shorten it before retrying.');
    const prototype = isArea ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
    const descriptor = Object.getOwnPropertyDescriptor(prototype, 'value');
    const setter = descriptor && descriptor.set;
    if (!setter) throw new Error('This field cannot be edited reliably. Take control to enter the text.');
    node.focus();
    const before = new InputEvent('beforeinput', {bubbles: true, cancelable: true, inputType: 'insertReplacementText', data: text});
    if (!node.dispatchEvent(before)) throw new Error('The website prevented text entry. Take control to review this field.');
    const previous = node.value;
    setter.call(node, text);
    if (node.value !== text) {
      setter.call(node, previous);
      throw new Error('This field rejected the supplied value. Review its format before retrying.');
    }
    node.dispatchEvent(new InputEvent('input', {bubbles: true, inputType: 'insertReplacementText', data: text}));
    node.dispatchEvent(new Event('change', {bubbles: true}));
    if (node.value !== text) throw new Error('The website changed the entered value. Review the field before continuing.');
    return {valueAccepted: true};
  };
  const unique = (selector, element) => {
    try {
      const found = document.querySelectorAll(selector);
      return found.length === 1 && found[0] === element;
    } catch (error) {
      return false;
    }
  };
  const selectorFor = (element) => {
    if (element.id && unique(`#${escape(element.id)}`, element)) return `#${escape(element.id)}`;
    for (const attribute of ['data-testid', 'data-test', 'name', 'aria-label']) {
      const value = element.getAttribute(attribute);
      const selector = `[${attribute}="${escape(value ?? '')}"]`;
      if (value && unique(selector, element)) return selector;
    }
    const parts = [];
    for (let node = element; node && node.nodeType === 1 && parts.length < 32; node = node.parentElement) {
      let part = node.tagName.toLowerCase();
      const parent = node.parentElement;
      if (parent) {
        const same = Array.from(parent.children).filter((child) => child.tagName === node.tagName);
        if (same.length > 1) part += `:nth-of-type(${same.indexOf(node) + 1})`;
      }
      parts.unshift(part);
      const path = parts.join(' > ');
      if (unique(path, element)) return path;
    }
    throw new Error('Tovik could not identify this element uniquely. Choose a more specific element.');
  };
  return {visible, resolveAll, resolveAction, prepareAction, writeText, selectorFor};
})
