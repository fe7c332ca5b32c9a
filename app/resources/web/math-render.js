// Math: every math element rendered by KaTeX from its own text, errors shown in place; again for content the
// preview page takes in place, where math typeset before from the same text is put back as it was typeset.
(function () {
  'use strict';
  // The document's members through its interface, as every page script reaches them: read from the document, an
  // element of the note named like one (<img name="querySelectorAll">) would stand in for it.
  var doc = {
    all: Document.prototype.querySelectorAll.bind(document)
  };
  if (typeof katex === 'undefined') return;
  // Only the preview takes content in place. A page made once (the print page) keeps no copies of its math, and
  // leaves out the MathML twin KaTeX puts beside each formula for screen readers, which neither a PDF nor a printer
  // carries: a fifth of each formula's elements, and a print's time and memory go with the page's elements.
  var live = Object.prototype.hasOwnProperty.call(window, 'parvanePage');
  var output = live ? 'htmlAndMathml' : 'html';
  // As markup: KaTeX's own way into an element builds it through the document's members (document.createElement).
  function typesetOne(element, displayMode) {
    element.innerHTML = katex.renderToString(element.textContent,
                                             { displayMode: displayMode, throwOnError: false, output: output });
  }
  var keys = new WeakMap();  // the elements typeset, with their mode and text
  var typeset = new Map();   // the HTML of the math shown, by mode and text
  function render(selector, displayMode, now) {
    Array.prototype.forEach.call(doc.all(selector), function (element) {
      if (!live) return typesetOne(element, displayMode);
      var key = keys.get(element);
      if (key === undefined) {
        key = (displayMode ? 'block\n' : 'inline\n') + element.textContent;
        if (typeset.has(key)) element.innerHTML = typeset.get(key);
        else typesetOne(element, displayMode);
        keys.set(element, key);
        now.set(key, element.innerHTML);
      } else if (typeset.has(key)) {
        now.set(key, typeset.get(key));
      }
    });
  }
  function typesetAll() {
    var now = new Map();
    render('.math-block', true, now);
    render('.math-inline', false, now);
    typeset = now;
  }
  typesetAll();
  if (live) window.parvanePage.onContent(typesetAll);
})();
