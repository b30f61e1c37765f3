// The task library's "Import a task" section: offered only while this build can verify
// signed downloads (`marketplace_import_availability`), it holds the import review of a
// chosen file. Registered with the library's section registry.

import { showNotice } from '../notice.js';
import { navigate } from '../shell.js';
import { registerLibrarySection } from '../library/library-sections.js';
import { mountImportReview } from './import-review.js';

registerLibrarySection({
  id: 'import',
  label: 'Import a task',
  order: 25,
  load: (call) => call('marketplace_import_availability', {}),
  visible: (availability) => availability?.available === true,
  count: () => null,
  render(host, _availability, { call }) {
    host.innerHTML = '<p class="section-note">Have a signed marketplace download?</p><div data-import-host></div>';
    mountImportReview(host.querySelector('[data-import-host]'), {
      call,
      onClose: () => navigate('marketplace', { view: 'mine' }),
      onOpenTask(workerId, message) {
        if (!workerId) return;
        navigate('worker', { id: workerId, tab: 'task' });
        if (message) showNotice(message);
      },
    });
  },
});
