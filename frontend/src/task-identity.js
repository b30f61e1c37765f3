// Which specialised behaviour a task gets, from the starter identity saved with it
// (`templateId` and `templateVersion`). Names never grant an identity.

const starters = {
  'apartment-hunter': { idea: 'apartments', kind: 'apartments', icon: 'home' },
  'marketing-assistant': { idea: 'marketing', kind: 'marketing', icon: 'megaphone' },
  'job-application-assistant': { idea: 'jobs', kind: 'jobs', icon: 'briefcase' },
  'marketplace-buyer': { idea: 'marketplace', kind: 'marketplace', icon: 'cart' },
  'ai-news-scout': { idea: 'news', kind: 'news', icon: 'news' },
  'reddit-researcher': { idea: 'reddit', kind: 'research', icon: 'search' },
  'website-monitor': { idea: 'research', kind: 'monitor', icon: 'search' },
};

const templateOfIdea = {
  marketing: 'marketing-assistant',
  jobs: 'job-application-assistant',
  marketplace: 'marketplace-buyer',
  apartments: 'apartment-hunter',
  reddit: 'reddit-researcher',
  news: 'ai-news-scout',
};

// Only own properties of the table are starters ("constructor" is not one).
function starterOf(templateId) {
  return typeof templateId === 'string' && Object.hasOwn(starters, templateId) ? starters[templateId] : null;
}

function identityOf(worker) {
  if (!worker || worker.templateVersion !== 1) return null;
  return starterOf(worker.templateId);
}

export function taskTemplateKind(worker) {
  return identityOf(worker)?.kind ?? 'custom';
}

export function taskTemplateIcon(worker) {
  return identityOf(worker)?.icon ?? null;
}

export function starterIdeaId(templateId) {
  return starterOf(templateId)?.idea ?? null;
}

// The identity to store with a task made in the task creator, or null for none.
export function guidedStarterIdentity(creator) {
  if (!creator) return null;
  const path = String(creator.startingPath ?? '');
  if (path === 'custom.end-to-end' && creator.ideaId === 'marketplace') {
    return { templateId: 'marketplace-buyer', templateVersion: 1 };
  }
  if (path.startsWith('custom.')) return null;
  const templateId = path.startsWith('marketplace.')
    ? path.slice('marketplace.'.length)
    : (templateOfIdea[creator.ideaId] ?? null);
  const starter = starterOf(templateId);
  if (!starter || starter.idea !== creator.ideaId) return null;
  return { templateId, templateVersion: 1 };
}
