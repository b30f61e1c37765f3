// The tasks as the page last read them: the overview that Home showed and the list of
// every task. The task page uses the list rather than reading it again and the task cards
// word a task's state with the overview; saving a task empties the list and deleting one
// takes it out, so the next view that needs the list reads it afresh.

export const knownTasks = {
  overview: null,
  workers: [],
};
