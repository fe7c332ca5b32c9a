// Code blocks: highlight.js colours, then one span per line (numbered, or coloured by +/-/@@ in a diff); again for
// content the preview page takes in place.
(function () {
  'use strict';
  // The document's members through its interface, as every page script reaches them: read from the document, an
  // element of the note named like one (<img name="querySelectorAll">) would stand in for it.
  var doc = {
    all: Document.prototype.querySelectorAll.bind(document)
  };
  if (typeof hljs === 'undefined') return;
  hljs.configure({ ignoreUnescapedHTML: true });

  // Lines of highlighted HTML, each closing the spans still open at its end and reopening them on the next line,
  // so that a token spanning lines (a block comment) never nests one line inside another.
  function splitLines(html) {
    var lines = html.split('\n');
    if (lines.length > 0 && lines[lines.length - 1].trim() === '') lines.pop();
    var open = [];
    return lines.map(function (line) {
      var reopened = open.join('');
      var tags = line.match(/<span[^>]*>|<\/span>/g) || [];
      tags.forEach(function (tag) {
        if (tag === '<\/span>') open.pop();
        else open.push(tag);
      });
      return reopened + line + new Array(open.length + 1).join('<\/span>');
    });
  }

  // The coloured lines of the code shown, by its language and text: code coloured before from the same text is put
  // back as it was.
  var keys = new WeakMap();  // the code elements coloured, with their language and text
  var coloured = new Map();
  function colour() {
    var now = new Map();
    Array.prototype.forEach.call(doc.all('pre code[class*="language-"]'), function (code) {
      if (code.classList.contains('language-mermaid')) return;
      var key = keys.get(code);
      if (key !== undefined) {
        if (coloured.has(key)) now.set(key, coloured.get(key));
        return;
      }
      key = code.className + '\n' + code.textContent;
      var isDiff = code.classList.contains('language-diff');
      var done = coloured.get(key);
      if (done) {
        code.className = done.className;
        code.innerHTML = done.html;
        code.setAttribute('data-highlighted', 'yes');
      } else {
        hljs.highlightElement(code);
        code.innerHTML = splitLines(code.innerHTML).map(function (line) {
          var classes = 'code-line';
          if (isDiff) {
            var text = line.replace(/<[^>]*>/g, '');
            if (text.indexOf('+') === 0) classes += ' diff-add';
            else if (text.indexOf('-') === 0) classes += ' diff-del';
            else if (text.indexOf('@@') === 0) classes += ' diff-hunk';
          }
          return '<span class="' + classes + '">' + line + '<\/span>';
        }).join('');
        if (!isDiff) code.classList.add('code-numbered');
      }
      keys.set(code, key);
      now.set(key, { className: code.className, html: code.innerHTML });
    });
    coloured = now;
  }
  colour();
  if (Object.prototype.hasOwnProperty.call(window, 'parvanePage')) window.parvanePage.onContent(colour);
})();
