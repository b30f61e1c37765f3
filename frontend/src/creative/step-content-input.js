// "Use your own content" in the step dialog: whether a text or media step lets Tovik
// prepare its content or uses the user's own text, image or video, saved with the step.
// The dialog mounts it beside the step's AI settings and calls `save()` when the step is
// used. Every user file is checked again by its content when it is imported.

import { errorText } from '../bridge.js';
import { escapeHtml } from '../format.js';

const mediaTypes = {
  image_generation: { noun: 'image', accept: 'image/png,image/jpeg,image/webp,image/gif', kinds: 'PNG, JPEG, WebP or GIF' },
  video_generation: { noun: 'video', accept: 'video/mp4,video/quicktime,video/webm', kinds: 'MP4, MOV or WebM' },
};

function modeChoices(stepType) {
  const media = mediaTypes[stepType];
  if (!media) {
    return [
      ['generated', 'Let Tovik prepare it'],
      ['user_supplied', 'Use mine exactly'],
      ['assisted_edit', 'Start with mine'],
    ];
  }
  return [
    ['generated', 'Create from scratch'],
    ['assisted_edit', `Transform my ${media.noun}`],
    ['user_supplied', `Use my ${media.noun} exactly`],
  ];
}

function savedVersionLine(artifact) {
  if (!artifact) return 'Nothing saved yet.';
  const name = artifact.versionOriginalFilename ?? artifact.originalFilename ?? artifact.title ?? 'Saved content';
  return `Saved: ${name}, version ${artifact.version ?? 1}.`;
}

// Each mounted section has a radio group of its own, so two sections never share one.
let mounted = 0;

function render(view, stepType) {
  const media = mediaTypes[stepType];
  const mode = view.mode;
  const own = mode !== 'generated';
  const choices = modeChoices(stepType)
    .map(
      ([value, label]) =>
        `<label class="check"><input type="radio" name="${view.group}" data-content-input-mode value="${value}" ${value === mode ? 'checked' : ''}> ${escapeHtml(label)}</label>`,
    )
    .join('');
  const field = media
    ? `<label class="field"><span>Your ${media.noun} (${media.kinds})</span>
      <input class="input" type="file" accept="${media.accept}" data-content-input-file></label>
      <p class="field-help" data-content-input-chosen>${escapeHtml(view.file ? `${view.file.name}, ${Math.max(1, Math.round(view.file.size / 1024))} KB` : savedVersionLine(view.artifact))}</p>`
    : `<label class="field"><span>Your text</span>
      <textarea class="input" rows="5" maxlength="100000" data-content-input-text>${escapeHtml(view.text)}</textarea></label>`;
  return `<fieldset class="field" data-content-input>
    <legend>Use your own content</legend>
    ${choices}
    <div data-content-input-own ${own ? '' : 'hidden'}>${field}</div>
    <p class="form-error" role="alert" data-content-input-error></p>
  </fieldset>`;
}

const unreadable = {
  image: 'The selected image could not be read.',
  video: 'The selected video could not be read.',
};

// The file's bytes as base64; `noun` ("image" or "video") is what the user chose the file
// as, so a file the system gives no type still fails with the right sentence.
export function readBase64(file, noun) {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => {
      const url = String(reader.result);
      resolve(url.slice(url.indexOf(',') + 1));
    };
    reader.onerror = () => reject(new Error(unreadable[noun]));
    reader.readAsDataURL(file);
  });
}

// A file's name without its extension, the title its import gets.
export function titleOf(fileName) {
  const dot = fileName.lastIndexOf('.');
  return dot > 0 ? fileName.slice(0, dot) : fileName;
}

export async function mountStepContentInput(call, container, { workerId, step }) {
  const request = { workerId, planStepId: step.id, stepType: step.stepType };
  const input = await call('get_step_content_input', { input: request });
  if (!input.applicable) {
    container.innerHTML = '';
    return { save: async () => {} };
  }
  mounted += 1;
  const view = {
    group: `content-input-mode-${mounted}`,
    mode: input.inputMode,
    artifact: input.artifact,
    text: input.artifact?.contentText ?? '',
    file: null,
  };
  const draw = () => {
    container.innerHTML = render(view, step.stepType);
  };
  const showError = (message) => {
    const error = container.querySelector('[data-content-input-error]');
    if (error) error.textContent = message;
  };
  draw();

  container.addEventListener('change', (event) => {
    const target = event.target;
    if (target.matches('[data-content-input-mode]')) {
      view.mode = target.value;
      container.querySelector('[data-content-input-own]').hidden = view.mode === 'generated';
      showError('');
    } else if (target.matches('[data-content-input-file]')) {
      view.file = target.files?.[0] ?? null;
      container.querySelector('[data-content-input-chosen]').textContent = view.file
        ? `${view.file.name}, ${Math.max(1, Math.round(view.file.size / 1024))} KB`
        : savedVersionLine(view.artifact);
    }
  });
  container.addEventListener('input', (event) => {
    if (event.target.matches('[data-content-input-text]')) view.text = event.target.value;
  });

  async function save() {
    showError('');
    try {
      let answer;
      if (view.mode === 'generated') {
        answer = await call('set_step_content_input_mode', { input: { ...request, inputMode: 'generated' } });
      } else if (!mediaTypes[step.stepType]) {
        answer = await call('save_step_text_input', { input: { ...request, inputMode: view.mode, title: null, content: view.text } });
      } else if (view.file) {
        const dataBase64 = await readBase64(view.file, mediaTypes[step.stepType].noun);
        answer = await call('import_step_media_input', {
          input: {
            ...request,
            inputMode: view.mode,
            title: titleOf(view.file.name),
            originalFilename: view.file.name,
            mimeType: view.file.type,
            dataBase64,
          },
        });
      } else {
        answer = await call('set_step_content_input_mode', { input: { ...request, inputMode: view.mode } });
      }
      view.artifact = answer.artifact;
      view.mode = answer.inputMode;
      view.file = null;
      draw();
    } catch (failure) {
      const message = errorText(failure);
      showError(message);
      throw new Error(message);
    }
  }
  return { save };
}
