// The export control of a private release, added under the release detail's main button:
// what an export is and is not, the button of release-export.js, the export with the
// digest the detail's review showed, and the sentence it answers (the saved file's name,
// or the refusal) beside the button.

import { showNotice } from '../notice.js';
import { registerReleaseDetailAction } from './release-detail.js';
import { exportRelease, exportReleaseButton } from './release-export.js';

registerReleaseDetailAction({
  id: 'export',
  order: 10,
  mount(container, { entry, review, call }) {
    const button = exportReleaseButton(entry);
    if (!button) return;
    container.innerHTML = `<section class="release-section" aria-labelledby="release-export-title">
  <h3 class="subsection-title" id="release-export-title">Export this task</h3>
  <p class="section-note">Save the reviewed version to Downloads as a portable task package. Check the exact action settings above and remove any personal information in your instructions before sharing.</p>
  <p class="section-note">This exports a file for review. It does not publish a listing or certify that the task works on another person’s accounts.</p>
  <div class="section-actions">${button}</div>
  <p class="section-note" role="status" aria-live="polite" data-release-export-result></p>
</section>`;
    const control = container.querySelector('[data-release-export]');
    const result = container.querySelector('[data-release-export-result]');
    control.addEventListener('click', async () => {
      control.disabled = true;
      result.textContent = '';
      const answer = await exportRelease(call, entry, review.digest);
      control.disabled = false;
      result.textContent = answer.text;
      result.classList.toggle('form-error', !answer.ok);
      result.setAttribute('role', answer.ok ? 'status' : 'alert');
      if (answer.ok) showNotice('Task package saved to Downloads.');
    });
  },
});
