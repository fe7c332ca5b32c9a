// Copy buttons on code blocks, added once the document is ready (after the code-line spans exist), and again, last,
// for content the preview page takes in place.
(function () {
  'use strict';
  // The document's members through its interface, as every page script reaches them: read from the document, an
  // element of the note named like one (<img name="querySelectorAll">) would stand in for it.
  var doc = {
    all: Document.prototype.querySelectorAll.bind(document),
    create: Document.prototype.createElement.bind(document)
  };
  function addButtons() {
    Array.prototype.forEach.call(doc.all('pre'), function (pre) {
      if (pre.closest('.frontmatter') || pre.closest('.code-block-wrapper')) return;
      var wrapper = doc.create('div');
      wrapper.className = 'code-block-wrapper';
      var previous = pre.previousElementSibling;
      var fileName = previous && previous.classList.contains('code-filename') ? previous : null;
      if (fileName) {
        fileName.parentNode.replaceChild(wrapper, fileName);
        wrapper.appendChild(fileName);
      } else {
        pre.parentNode.replaceChild(wrapper, pre);
      }
      wrapper.appendChild(pre);

      var button = doc.create('button');
      button.type = 'button';
      button.className = 'code-copy-btn';
      button.setAttribute('aria-label', 'Copy code');
      button.innerHTML = PARVANE_COPY_ICON;
      wrapper.appendChild(button);
      if (fileName) button.style.top = (fileName.offsetHeight + 6) + 'px';

      button.addEventListener('click', function (event) {
        event.preventDefault();
        event.stopPropagation();
        var code = pre.querySelector('code');
        var lines = code ? code.querySelectorAll('.code-line') : [];
        var text;
        if (lines.length > 0) {
          text = Array.prototype.map.call(lines, function (line) { return line.textContent; }).join('\n');
        } else {
          text = code ? code.textContent : pre.textContent;
        }
        window.webkit.messageHandlers.copyToClipboard.postMessage(text);
        parvaneShowCopied(button);
      });
    });
  }
  addButtons();
  if (Object.prototype.hasOwnProperty.call(window, 'parvanePage')) window.parvanePage.onContent(addButtons);
})();
