// The state of the "Reusable versions" dialog and the commands behind it: inspecting a
// task, previewing one exact definition, publishing it as an immutable local version and
// reading saved versions. It never starts a child run or grants authority. Each request
// carries a generation number; an answer of an older generation, or one arriving after the
// dialog closed, is dropped.

import { errorText } from '../bridge.js';
import { isDigest } from './task-callables.js';

function snapshotMatches(snapshot, taskId) {
  return snapshot?.taskId === taskId;
}

// `invoke` (command, args) answers the command's value or rejects with its error; `changed`
// (state) is called after every change.
export function taskCallableSession(invoke, changed = () => {}) {
  let state = { open: false };
  let generation = 0;
  const set = (patch) => {
    state = { ...state, ...patch };
    changed(state);
  };
  // Runs one request of a new generation; `then` sees the answer only while that
  // generation is still the latest and the dialog open.
  async function request(busy, command, args, then, failed) {
    generation += 1;
    const mine = generation;
    set({ busy, error: null });
    try {
      const answer = await invoke(command, args);
      if (mine !== generation || !state.open) return;
      then(answer);
    } catch (failure) {
      if (mine !== generation || !state.open) return;
      failed(errorText(failure));
    }
  }

  return {
    get state() {
      return state;
    },
    async open(taskId) {
      state = { open: true, taskId, inspection: null, definition: null, preview: null, selectedVersion: null, accepted: false, busy: null, error: null, saved: null };
      await request('loading', 'inspect_task_callable', { taskId }, (inspection) => {
        if (inspection?.taskId !== taskId) {
          set({ busy: null, error: 'The reusable definition belongs to a different task.' });
        } else if (!inspection.appliedPlanVersionId) {
          set({ busy: null, error: 'The applied task plan is unavailable. Reload the current task before creating a reusable version.' });
        } else {
          set({ busy: null, inspection, definition: { interface: { inputs: [], outputs: [] }, permissions: inspection.permissions } });
        }
      }, (error) => set({ busy: null, error }));
    },
    close() {
      generation += 1;
      set({ open: false, busy: null });
    },
    // Replaces the definition being prepared; any review of the one before no longer holds.
    edit(definition) {
      if (state.busy === 'publishing') return;
      set({ definition, preview: null, selectedVersion: state.selectedVersion, accepted: false, saved: null });
    },
    accept(value) {
      if (!state.preview || state.busy) return;
      set({ accepted: Boolean(value) });
    },
    async review() {
      const { taskId, inspection, definition } = state;
      if (state.busy || !inspection || !definition) return;
      set({ preview: null, accepted: false, saved: null });
      await request('reviewing', 'preview_task_callable', { taskId, interface: definition.interface, permissions: definition.permissions }, (answer) => {
        if (!snapshotMatches(answer?.snapshot, taskId) || !isDigest(answer?.digest)) {
          set({ busy: null, error: 'Tovik could not verify this definition for review.' });
        } else if (answer.snapshot.planVersionId !== inspection.appliedPlanVersionId) {
          set({ busy: null, error: 'The applied task plan changed while this editor was open. Reload the current task to start a fresh interface review.' });
        } else {
          set({ busy: null, preview: { snapshot: answer.snapshot, digest: answer.digest } });
        }
      }, (error) => set({ busy: null, error }));
    },
    async publish() {
      const { taskId, inspection, preview } = state;
      if (state.busy || !preview || !state.accepted) return null;
      const input = { taskId, expectedSnapshotDigest: preview.digest, interface: preview.snapshot.interface, permissions: preview.snapshot.permissions };
      let saved = null;
      // Any failure drops the review and the consent: the next attempt starts from a fresh
      // review. The native side answers the same version for a repeated publication.
      const refused = (error) => set({ busy: null, preview: null, accepted: false, error });
      await request('publishing', 'publish_task_callable', { input }, (version) => {
        if (version?.pin?.taskId !== taskId || version?.pin?.digest !== preview.digest) {
          refused('The saved version did not match the reviewed definition. Reload versions before trying again.');
          return;
        }
        const versions = [version, ...(inspection.versions ?? []).filter((v) => v.pin?.versionId !== version.pin.versionId)];
        saved = version;
        set({ busy: null, saved: version, preview: null, accepted: false, inspection: { ...inspection, versions } });
      }, refused);
      return saved;
    },
    async view(pin) {
      const { taskId } = state;
      if (state.busy) return;
      await request('loading_version', 'get_task_callable_version', { pin }, (snapshot) => {
        if (pin?.taskId !== taskId || !snapshotMatches(snapshot, taskId)) {
          set({ busy: null, error: 'This version belongs to a different task.' });
        } else {
          set({ busy: null, selectedVersion: { pin, snapshot } });
        }
      }, (error) => set({ busy: null, error }));
    },
    // Hides the saved version shown, keeping the draft.
    clearSelection() {
      if (state.selectedVersion) set({ selectedVersion: null });
    },
  };
}
