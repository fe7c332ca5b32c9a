// Diagrams: every mermaid code block becomes a container that Mermaid draws into, in the page's appearance.
(function () {
  'use strict';
  if (typeof mermaid === 'undefined') return;
  var dark = /*{{dark-flag}}*/false;
  mermaid.initialize({ startOnLoad: false, theme: dark ? 'dark' : 'neutral', securityLevel: 'strict' });
  Array.prototype.forEach.call(document.querySelectorAll('pre'), function (pre) {
    var code = pre.querySelector(':scope > code');
    if (!code || !code.classList.contains('language-mermaid')) return;
    var diagram = document.createElement('div');
    diagram.className = 'mermaid';
    diagram.textContent = code.textContent;
    var position = pre.getAttribute('data-sourcepos');
    if (position !== null) diagram.setAttribute('data-sourcepos', position);
    pre.parentNode.replaceChild(diagram, pre);
  });
  mermaid.run();
})();
