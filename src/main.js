// Companion module of the loader page. Everything the loader needs lives in the page itself,
// so this module is intentionally empty: it is kept so that pages which load it as a deferred
// module keep working, and as the place for shared page code later.
//
// const { invoke } = window.__QUELM__.quelm;
//
// let greetInputEl;
// let greetMsgEl;
//
// async function greet() {
//   greetMsgEl.textContent = await invoke("greet", { name: greetInputEl.value });
// }
//
// window.addEventListener("DOMContentLoaded", () => {
//   greetInputEl = document.querySelector("#greet-input");
//   greetMsgEl = document.querySelector("#greet-msg");
//   document.querySelector("#greet-btn").addEventListener("click", () => greet());
// });
