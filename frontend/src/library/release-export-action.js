// The export control of a private release, added under the release detail's main button:
// the button of release-export.js, the export with the digest the detail's review showed,
// and the sentence it answers (the saved file's name, or the refusal) beside the button.

import { registerReleaseDetailAction } from './release-detail.js';
import { exportRelease, exportReleaseButton } from './release-export.js';

registerReleaseDetailAction({
  id: 'export',
  order: 10,
  mount(container, { entry, review, call }) {
    const button = exportReleaseButton(entry);
    if (!button) return;
    container.innerHTML = `${button}<p class="section-note" role="status" aria-live="polite" data-release-export-result></p>`;
    const control = container.querySelector('[data-release-export]');
    control.classList.add('btn', 'btn-secondary');
    const result = container.querySelector('[data-release-export-result]');
    control.addEventListener('click', async () => {
      control.disabled = true;
      result.textContent = '';
      const answer = await exportRelease(call, entry, review.digest);
      control.disabled = false;
      result.textContent = answer.text;
      result.classList.toggle('form-error', !answer.ok);
      result.setAttribute('role', answer.ok ? 'status' : 'alert');
    });
  },
});
