// The scripts run in a rendered page, shared by the window's harvest and the page driver. Each
// gives its value as JSON.
#pragma once

namespace zelmora {

// The sources of the page's images, in document order.
inline constexpr char ImageSourceScript[] =
    "Array.from(document.querySelectorAll(\"img\")).map(img => img.src).filter(src => "
    "src.startsWith(\"http\") || src.startsWith(\"data:image\"));";

// The links of the page: the address of every a element as the document resolves it (an SVG
// link's is no text and is left out).
inline constexpr char PageLinkScript[] =
    "Array.from(document.querySelectorAll(\"a[href]\")).map(a => a.href)"
    ".filter(href => typeof href === \"string\");";

// Put into every document of a crawled page before its own scripts, in the page's world: it
// watches what the page still does, so that the driver harvests once the page is quiet rather
// than after a fixed delay. It keeps the page's timers, requests and document as they are.
//   __zelmoraWatch.begin(): a wait for quiet starts now.
//   __zelmoraWatch.untilQuiet(quietMs, capMs, countImages): 0 when the page is quiet, else the
//     milliseconds worth waiting before asking again. Quiet: no change to the document's
//     elements or picture addresses for quietMs, no fetch or XMLHttpRequest in flight (nor a
//     picture still loading, with countImages), and no timer of the page due before capMs after
//     begin(); capMs after begin() the page counts as quiet whatever it does.
//   __zelmoraWatch.scrollStep(): scrolls the page and every box in it that scrolls one view
//     further: down to the end, then one view across and back up, and so on; true once nothing
//     moved.
inline constexpr char PageWatchScript[] = R"JS(
(() => {
  if (window.__zelmoraWatch) return;
  const now = () => performance.now();
  let lastChange = now();
  let requests = 0;
  let begun = now();
  const timers = new Map();
  const touch = () => { lastChange = now(); };

  const setTimeoutOfPage = window.setTimeout;
  const clearTimeoutOfPage = window.clearTimeout;
  window.setTimeout = function (handler, delay, ...rest) {
    let id = 0;
    const run = typeof handler === "function"
      ? function (...args) { timers.delete(id); return handler.apply(this, args); }
      : handler;
    id = setTimeoutOfPage.call(window, run, delay, ...rest);
    timers.set(id, now() + Math.max(0, Number(delay) || 0));
    return id;
  };
  window.clearTimeout = function (id) {
    timers.delete(id);
    return clearTimeoutOfPage.call(window, id);
  };

  const ended = () => { requests = Math.max(0, requests - 1); touch(); };
  if (typeof window.fetch === "function") {
    const fetchOfPage = window.fetch;
    window.fetch = function (...args) {
      ++requests;
      let answer;
      try { answer = fetchOfPage.apply(this, args); } catch (error) { ended(); throw error; }
      Promise.resolve(answer).then(ended, ended);
      return answer;
    };
  }
  const sendOfPage = XMLHttpRequest.prototype.send;
  XMLHttpRequest.prototype.send = function (...args) {
    ++requests;
    this.addEventListener("loadend", ended, { once: true });
    try { return sendOfPage.apply(this, args); } catch (error) { ended(); throw error; }
  };

  new MutationObserver(touch).observe(document, {
    subtree: true, childList: true, attributes: true,
    attributeFilter: ["src", "srcset", "href", "data-src", "data-srcset"] });

  const imagesLoading = () => Array.from(document.images).some(
    img => !img.complete && img.loading !== "lazy" && img.getAttribute("src"));

  const untilQuiet = (quietMs, capMs, countImages) => {
    const at = now();
    const cap = begun + capMs;
    if (at >= cap) return 0;
    if (requests > 0 || (countImages && imagesLoading())) return 50;
    const due = Array.from(timers.values()).filter(time => time >= at - 1000 && time <= cap);
    if (due.length > 0) return Math.max(10, Math.min(...due) - at + 10);
    const calm = at - lastChange;
    return calm >= quietMs ? 0 : Math.ceil(quietMs - calm);
  };

  const scrolls = (style, axis) => /(auto|scroll|overlay)/.test(axis === "y" ? style.overflowY : style.overflowX);
  const boxes = () => {
    const found = [document.scrollingElement || document.documentElement];
    for (const element of document.body ? document.body.querySelectorAll("*") : []) {
      const taller = element.scrollHeight > element.clientHeight + 1;
      const wider = element.scrollWidth > element.clientWidth + 1;
      if (!taller && !wider) continue;
      const style = getComputedStyle(element);
      if ((taller && scrolls(style, "y")) || (wider && scrolls(style, "x"))) found.push(element);
    }
    return found;
  };
  const upward = new WeakSet();
  const step = (box, page) => {
    const viewHeight = page ? window.innerHeight : box.clientHeight;
    const viewWidth = page ? window.innerWidth : box.clientWidth;
    const top = box.scrollTop, left = box.scrollLeft;
    const atBottom = Math.ceil(top + viewHeight) >= box.scrollHeight;
    const atTop = top <= 0;
    const atRight = Math.ceil(left + viewWidth) >= box.scrollWidth;
    let target = null;
    if (!upward.has(box) && !atBottom) target = { top: top + viewHeight, left };
    else if (upward.has(box) && !atTop) target = { top: Math.max(0, top - viewHeight), left };
    else if (!atRight) {
      target = { top, left: left + viewWidth };
      if (upward.has(box)) upward.delete(box); else upward.add(box);
    }
    if (!target) return false;
    (page ? window : box).scrollTo({ top: target.top, left: target.left, behavior: "instant" });
    return box.scrollTop !== top || box.scrollLeft !== left;
  };
  const scrollStep = () => {
    let moved = false;
    boxes().forEach((box, index) => { moved = step(box, index === 0) || moved; });
    return !moved;
  };

  Object.defineProperty(window, "__zelmoraWatch", { value: Object.freeze({
    begin: () => { begun = now(); return true; },
    untilQuiet, scrollStep }) });
})();
)JS";

} // namespace zelmora
