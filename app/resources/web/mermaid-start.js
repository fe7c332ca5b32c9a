// Diagrams: every mermaid code block becomes a container that Mermaid draws into, in the page's appearance; again
// for content the preview page takes in place, where a diagram drawn before from the same text is put back as it
// was drawn (at once, so the page does not move under the reader while Mermaid draws).
(function () {
  'use strict';
  // The document's members through its interface, as every page script reaches them: read from the document, an
  // element of the note named like one (<img name="querySelectorAll">) would stand in for it.
  var doc = {
    all: Document.prototype.querySelectorAll.bind(document),
    create: Document.prototype.createElement.bind(document)
  };
  if (typeof mermaid === 'undefined') return;
  var dark = /*{{dark-flag}}*/false;
  mermaid.initialize({ startOnLoad: false, theme: dark ? 'dark' : 'neutral', securityLevel: 'strict' });
  var shown = [];  // the containers of the content shown, with the text each was drawn from
  function draw() {
    // What the new content no longer holds may come back as it was drawn.
    var drawn = new Map();
    shown = shown.filter(function (entry) {
      if (entry.container.isConnected) return true;
      if (entry.container.getAttribute('data-processed') && entry.container.querySelector('svg'))
        drawn.set(entry.text, entry.container.innerHTML);
      return false;
    });
    Array.prototype.forEach.call(doc.all('pre'), function (pre) {
      var code = pre.querySelector(':scope > code');
      if (!code || !code.classList.contains('language-mermaid')) return;
      var diagram = doc.create('div');
      diagram.className = 'mermaid';
      var text = code.textContent;
      if (drawn.has(text)) {
        diagram.innerHTML = drawn.get(text);
        diagram.setAttribute('data-processed', 'true');
      } else {
        diagram.textContent = text;
      }
      var position = pre.getAttribute('data-sourcepos');
      if (position !== null) diagram.setAttribute('data-sourcepos', position);
      pre.parentNode.replaceChild(diagram, pre);
      shown.push({ container: diagram, text: text });
    });
    // A drawing still under way when new content replaces its container has nowhere to go.
    var drawing = mermaid.run();
    if (drawing && typeof drawing.catch === 'function') drawing.catch(function (error) { console.error(error); });
  }
  draw();
  if (Object.prototype.hasOwnProperty.call(window, 'parvanePage')) window.parvanePage.onContent(draw);
})();
