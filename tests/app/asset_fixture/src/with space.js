export const spaced = 1;
