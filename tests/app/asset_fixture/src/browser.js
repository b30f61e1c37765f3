export { twice } from "./util.js";
