// The person's workspace settings that the pages act on, read at start-up and changed
// where the person changes them: whether developer mode (the AI Inspector) is on.

export const preferences = {
  developerMode: false,
};
