// What a run recorded of one task call, read back for the run-step dialog: the settings
// the calling step ran with and the receipt of what the child returned. Only the exact
// invocation's verified definition may label the recorded values: a task renamed since,
// or a version chosen today, is not evidence of what this run did. Pure; the caller escapes.

function recordedObject(value) {
  if (value !== null && typeof value === 'object' && !Array.isArray(value)) return value;
  if (typeof value !== 'string' || value === '') return null;
  try {
    const read = JSON.parse(value);
    return read !== null && typeof read === 'object' && !Array.isArray(read) ? read : null;
  } catch {
    return null;
  }
}

const pinKeys = ['taskId', 'versionId', 'digest'];

function isPin(pin) {
  return Boolean(pin) && pinKeys.every((key) => typeof pin[key] === 'string');
}

function samePin(a, b) {
  return isPin(a) && isPin(b) && pinKeys.every((key) => a[key] === b[key]);
}

// The task call that step run `stepRun` started, among the detail's `taskCalls`.
export function taskCallOfStepRun(stepRun, taskCalls) {
  return (
    (Array.isArray(taskCalls) ? taskCalls : []).find(
      (entry) => entry?.invocation?.parentStepRunId === stepRun?.id && entry.invocation.parentRunId === stepRun.workerRunId,
    ) ?? null
  );
}

// The verified definition of `entry` for a step that recorded `target`, else null.
function verifiedDefinition(entry, target) {
  if (!entry || entry.definitionError || !entry.definition) return null;
  return samePin(entry.invocation?.target, target) ? entry.definition : null;
}

const failureBehaviors = {
  pause: 'Pause and ask for review',
  continue: 'Continue without the child result',
  stop: 'Stop this run',
};

function inputLabel(port, name) {
  return port?.label || name;
}

function bindingRow(name, port, binding, steps) {
  const label = inputLabel(port, name);
  if (binding) {
    const source = binding.source;
    if (source?.kind === 'literal') return { name, label, source: 'Entered value', value: source.value };
    if (source?.kind === 'step_output') {
      const step = (steps ?? []).find((candidate) => candidate.id === source.stepId);
      return {
        name,
        label,
        source: `${step?.title || 'Recorded source step'} → ${source.outputKey || 'Unknown output'}`,
        pointer: source.pointer ?? null,
        note: 'From an earlier completed step in this parent run',
      };
    }
    return { name, label, source: 'Recorded binding unavailable' };
  }
  if (port && port.default !== undefined && port.default !== null) return { name, label, source: 'Default from the saved version', value: port.default };
  return { name, label, source: port?.required ? 'Required input was not mapped' : 'Optional input not provided' };
}

// The recorded settings of a call_task step run, or null for any other step run:
// { available: false } when its settings cannot be read; otherwise the child's title and
// version, the definition's error, the wait and the failure behaviour, and one row per
// input (the definition's ports first, then the recorded bindings no port names).
// `steps` are the parent run's plan steps, `taskCalls` the detail's task calls.
export function taskCallSettings(stepRun, { steps = [], taskCalls = [] } = {}) {
  if (stepRun?.stepType !== 'call_task') return null;
  const settings = recordedObject(stepRun.configJsonSnapshot);
  if (!settings) return { available: false };
  const entry = taskCallOfStepRun(stepRun, taskCalls);
  const pinsDiffer = Boolean(entry?.invocation?.target) && isPin(settings.target) && !samePin(entry.invocation.target, settings.target);
  const definition = verifiedDefinition(entry, settings.target);
  const ports = Array.isArray(definition?.interface?.inputs) ? definition.interface.inputs : [];
  const bindings = Array.isArray(settings.inputBindings) ? settings.inputBindings : [];
  const names = [...ports.map((port) => port.name), ...bindings.map((binding) => binding?.input)].filter(
    (name, index, all) => typeof name === 'string' && all.indexOf(name) === index,
  );
  const inputs = names.map((name) =>
    bindingRow(
      name,
      ports.find((port) => port.name === name),
      bindings.find((binding) => binding?.input === name),
      steps,
    ),
  );
  let definitionError = null;
  if (pinsDiffer) definitionError = 'The recorded child version differs from this step’s saved configuration.';
  else if (entry?.definitionError) definitionError = entry.definitionError;
  else if (!definition) definitionError = 'The saved child definition is unavailable. Only recorded mappings are shown.';
  return {
    available: true,
    target: isPin(settings.target) ? settings.target : null,
    definition,
    title: definition?.title || 'Saved child task',
    version: Number.isInteger(definition?.versionNumber) ? `Version ${definition.versionNumber}` : 'Exact saved version',
    definitionError,
    wait: settings.waitForResult === true ? 'Wait for the child to finish' : 'Wait behavior unavailable',
    failure: failureBehaviors[settings.failureBehavior] ?? 'Failure behavior unavailable',
    inputs,
  };
}

const receiptOwnKeys = new Set(['call', 'outputs', 'provenance']);
const reviewText = 'Review the saved run evidence before relying on this output.';

// The recorded outcome of a call_task step run, or null for any other step run:
// { status, headline, detail, error, target, ports }, each port with its label, whether it
// is required and present, and its value. `definition` is the call's verified definition.
export function taskCallReceipt(output, stepRun, definition = null) {
  if (stepRun?.stepType !== 'call_task') return null;
  const receipt = recordedObject(output);
  const call = recordedObject(receipt?.call);
  if (!call || typeof call.invocationId !== 'string' || !call.invocationId || typeof call.childRunId !== 'string' || !call.childRunId) {
    return { status: 'unverified', headline: 'Child outcome unavailable', detail: 'This recorded action has no complete child invocation receipt.', error: null, target: null, ports: [] };
  }
  const error = typeof call.error === 'string' && call.error ? call.error : null;
  const recorded = recordedObject(stepRun.configJsonSnapshot)?.target;
  const target = isPin(call.target) ? call.target : isPin(recorded) ? recorded : null;
  if (isPin(call.target) && isPin(recorded) && !samePin(call.target, recorded)) {
    return { status: 'unverified', headline: 'Child version does not match the recorded call', detail: reviewText, error, target: call.target, ports: [] };
  }
  if (call.status === 'completed') {
    const declared = Array.isArray(definition?.interface?.outputs) ? definition.interface.outputs : [];
    const names = [...declared.map((port) => port.name), ...Object.keys(receipt).filter((key) => !receiptOwnKeys.has(key))].filter(
      (name, index, all) => typeof name === 'string' && all.indexOf(name) === index,
    );
    const ports = names.map((name) => {
      const port = declared.find((candidate) => candidate.name === name);
      const present = Object.hasOwn(receipt, name) && receipt[name] !== null && receipt[name] !== undefined;
      return { name, label: port?.label || name.replace(/_/g, ' '), required: port?.required === true, present, value: present ? receipt[name] : null };
    });
    if (ports.some((port) => port.required && !port.present)) {
      return {
        status: 'unverified',
        headline: 'Required child output is missing',
        detail: 'The recorded receipt does not contain every required named output. Review this run before using its result.',
        error,
        target,
        ports,
      };
    }
    return { status: 'completed', headline: 'Child task completed', detail: 'Only the named outputs below were returned to the parent task.', error, target, ports };
  }
  if (call.status === 'failed' && stepRun.status === 'completed') {
    return {
      status: 'continued_failed',
      headline: 'Parent continued after the child failed',
      detail: 'The chosen failure policy let the parent continue without a child result. This is not a successful child run.',
      error,
      target,
      ports: [],
    };
  }
  if (call.status === 'failed') {
    return { status: 'failed', headline: 'Child task failed', detail: 'Review the child’s recorded actions and error before continuing.', error, target, ports: [] };
  }
  return { status: 'unverified', headline: 'Child outcome unavailable', detail: reviewText, error, target, ports: [] };
}
