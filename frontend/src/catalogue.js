// What the system offers the pages, read at start-up: the browser profiles (the signed-in
// website sessions), the task capabilities and action contracts that the creator builds a
// task from, and the node catalogue that the step forms read. Views read it; start-up fills
// it, and a view that must offer every profile there is now (runs make new ones while the
// window is open) reads them again and keeps them here.

export const catalogue = {
  profiles: [],
  capabilities: [],
  actionContracts: [],
  nodeCatalog: null,
};

const listOf = (value) => (Array.isArray(value) ? value : []);

// Keeps the start-up answers; an answer that is not a list counts as an empty one.
export function fillCatalogue({ profiles, capabilities, actionContracts, nodeCatalog }) {
  catalogue.profiles = listOf(profiles);
  catalogue.capabilities = listOf(capabilities);
  catalogue.actionContracts = listOf(actionContracts);
  catalogue.nodeCatalog = nodeCatalog;
}

// Keeps a fresh read of the browser profiles; an answer that is not a list changes nothing.
export function keepProfiles(profiles) {
  if (Array.isArray(profiles)) catalogue.profiles = profiles;
}

// Whether a profile is a website someone signed in to: a session the person opened (which
// records when) and has not signed out of since. A profile that a run made for its task,
// and that nobody opened, holds no sign-in.
export function isSignedInSession(profile) {
  return profile?.status === 'ready' && profile.lastUsedAt != null;
}
