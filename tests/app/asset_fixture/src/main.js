import "./util.js";
export const ready = true;
export const later = () => import("./with space.js");
