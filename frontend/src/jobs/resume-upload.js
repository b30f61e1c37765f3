// A résumé chosen by the person, saved as a private candidate profile on this device
// (`import_candidate_profile`). The task creator's career profile question and the task
// page's career library panel both upload through here.

const largestResumeBytes = 15 * 1024 * 1024;

// The file's bytes as base64. The bytes are turned into text 32,768 at a time, because
// spreading a whole résumé into one call would pass the engine's argument limit.
function base64Of(bytes) {
  let binary = '';
  for (let at = 0; at < bytes.length; at += 32768) {
    binary += String.fromCharCode(...bytes.subarray(at, at + 32768));
  }
  return btoa(binary);
}

// Saves `file` (a PDF or plain-text résumé) and answers the saved candidate profile. A file
// larger than 15 MB is refused before it is read; the program refuses what it cannot use.
export async function importResume(call, file) {
  if (file.size > largestResumeBytes) throw new Error('Choose a résumé smaller than 15 MB.');
  const bytes = new Uint8Array(await file.arrayBuffer());
  return call('import_candidate_profile', {
    input: {
      label: file.name.replace(/\.[^.]*$/, ''),
      originalFilename: file.name,
      mimeType: file.type || '',
      dataBase64: base64Of(bytes),
    },
  });
}

// The file types the résumé pickers offer.
export const resumeFileTypes = '.pdf,.txt,application/pdf,text/plain';
