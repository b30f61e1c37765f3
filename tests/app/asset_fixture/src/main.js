import "./util.js";
export const ready = true;
