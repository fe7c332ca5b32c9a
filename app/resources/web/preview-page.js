// The preview page's own script, run once while the page is parsed (it stands right after the body). It hands
// clicks, scrolling and double-clicks to the app as messages and never changes the note itself. What it does to the
// content (steps 1, 4, 5, 7, 8 and 9) it does again to content the page takes in place (window.parvanePage), to
// the elements it has not done it to yet.
(function () {
  'use strict';

  // The document's own members, taken from its interfaces when the script starts: read from the document, an element
  // of the note with a name (<img name="currentScript">, <form name="body">) would stand in for the member it names.
  var doc = (function () {
    function getter(name) {
      var get = Object.getOwnPropertyDescriptor(Document.prototype, name).get;
      return function () { return get.call(document); };
    }
    function method(owner, name) {
      var call = owner[name];
      return function () { return call.apply(document, arguments); };
    }
    return {
      currentScript: getter('currentScript'),
      body: getter('body'),
      root: getter('documentElement'),
      on: method(EventTarget.prototype, 'addEventListener'),
      all: method(Document.prototype, 'querySelectorAll'),
      create: method(Document.prototype, 'createElement'),
      byId: method(Document.prototype, 'getElementById')
    };
  })();

  var handlers = (window.webkit && window.webkit.messageHandlers) || {};
  function hasHandler(name) {
    return !!handlers[name];
  }
  function post(name, body) {
    handlers[name].postMessage(body);
  }
  var page = Object.prototype.hasOwnProperty.call(window, 'parvanePage') ? window.parvanePage : null;
  if (page) page.contentEndsBefore(doc.currentScript());

  // 2. Links go to the app; only in-page jumps stay in the page.
  doc.on('click', function (event) {
    var link = event.target && event.target.closest ? event.target.closest('a[href]') : null;
    if (!link) return;
    var href = link.getAttribute('href');
    if (!href || href.charAt(0) === '#') return;
    event.preventDefault();
    post('linkClicked', href);
  });

  // 3. The scroll position, at most once per animation frame, as a fraction of the scrollable height. A place the
  // app made (window.parvaneScrollPlaced) is reported as the fraction it was made from while the page stays there:
  // the page scrolls by whole pixels, and the rounded fraction would otherwise replace the stored one.
  var scrollReportScheduled = false;
  window.addEventListener('scroll', function () {
    if (scrollReportScheduled) return;
    scrollReportScheduled = true;
    requestAnimationFrame(function () {
      var scrollable = Math.max(1, doc.body().scrollHeight - window.innerHeight);
      var placed = window.parvaneScrollPlaced;
      var fraction = window.scrollY / scrollable;
      if (placed && placed.y === window.scrollY) fraction = placed.fraction;
      else window.parvaneScrollPlaced = null;
      post('scrollSync', { fraction: fraction });
      scrollReportScheduled = false;
    });
  });

  // 6. A double-click shows its source line in the editor.
  doc.on('dblclick', function (event) {
    var element = event.target;
    if (element && element.nodeType !== 1) element = element.parentElement;
    for (; element && element !== doc.body() && element !== doc.root(); element = element.parentElement) {
      var position = element.getAttribute('data-sourcepos');
      if (position === null) continue;
      var start = position.split(':')[0];
      if (/^[0-9]+$/.test(start) && hasHandler('clickToSource')) post('clickToSource', parseInt(start, 10));
      return;
    }
  });

  // What the page does to the content it shows: on the page's own, and again on content it takes in place, whose
  // update may bring the known note names anew.
  var knownNames = new Set(/*{{known-files}}*/[]);
  var done = new WeakSet();         // the elements steps 1, 4, 5, 7 and 8 have worked on
  var markedBroken = new WeakSet();  // the links step 9 marked
  var PLACEHOLDER_ICON = '<svg width="24" height="24" viewBox="0 0 24 24" fill="none" stroke="currentColor" ' +
    'stroke-width="1.5" stroke-linecap="round" stroke-linejoin="round"><rect x="3" y="3" width="18" height="18" rx="2"/>' +
    '<circle cx="8.5" cy="8.5" r="1.5"/><polyline points="21 15 16 10 5 21"/><\/svg>';
  function content(update) {
    if (update) {
      Array.prototype.forEach.call(doc.all('.footnote-popover'), function (popover) {
        popover.remove();
      });
    }

    // Names by which an element of the note would stand in for a member of the document (<img name="createElement">)
    // are taken off it: the libraries the page loads (Mermaid, as it loads) read the document's members from it.
    var members = Object.getPrototypeOf(document);
    var named = doc.all('embed[name], form[name], iframe[name], img[name], object');
    Array.prototype.forEach.call(named, function (element) {
      // An image with a name, and an object, stand in by their id too.
      var attributes = element.tagName === 'EMBED' || element.tagName === 'FORM' || element.tagName === 'IFRAME'
        ? ['name'] : ['name', 'id'];
      attributes.forEach(function (attribute) {
        var value = element.getAttribute(attribute);
        if (value !== null && value in members) element.removeAttribute(attribute);
      });
    });

    // 1. Images that cannot be loaded become a placeholder with their alt text.
    var images = Array.prototype.filter.call(doc.all('img'), function (img) {
      return !done.has(img);
    });
    images.forEach(function (img) {
      img.addEventListener('error', function () {
        if (!img.parentNode) return;
        var placeholder = doc.create('div');
        placeholder.className = 'img-placeholder';
        placeholder.innerHTML = PLACEHOLDER_ICON;
        var alt = img.getAttribute('alt');
        if (alt) {
          var label = doc.create('span');
          label.textContent = alt;
          placeholder.appendChild(label);
        }
        if (img.width) placeholder.style.width = img.width + 'px';
        img.parentNode.replaceChild(placeholder, img);
      }, { once: true });
    });

    // 4. Heading anchors: unique ids from the heading text, and a "#" link before each heading.
    var takenIds = new Set();
    function slug(text) {
      var base = text.toLowerCase().replace(/[^a-z0-9_]+/g, '-').replace(/^-/, '').replace(/-$/, '');
      return base || 'section';
    }
    Array.prototype.forEach.call(doc.all('h1, h2, h3, h4, h5, h6'), function (heading) {
      if (done.has(heading)) {
        takenIds.add(heading.id);
        return;
      }
      done.add(heading);
      var base = heading.id ? heading.id : slug(heading.textContent.trim());
      var id = base;
      for (var n = 1; takenIds.has(id); n++) id = base + '-' + n;
      takenIds.add(id);
      heading.id = id;
      var anchor = doc.create('a');
      anchor.className = 'heading-anchor';
      anchor.textContent = '#';
      anchor.setAttribute('href', '#' + id);
      anchor.addEventListener('click', function (event) {
        event.stopPropagation();
      });
      heading.insertBefore(anchor, heading.firstChild);
    });

    // 5. Task checkboxes can be ticked; the note follows through the app.
    Array.prototype.forEach.call(doc.all('li input[type="checkbox"]'), function (box) {
      if (done.has(box)) return;
      done.add(box);
      box.removeAttribute('disabled');
      box.style.cursor = 'pointer';
      box.addEventListener('click', function (event) {
        event.stopPropagation();
        var holder = box.closest('li');
        while (holder && !holder.hasAttribute('data-sourcepos')) holder = holder.parentElement;
        if (!holder || !hasHandler('taskToggle')) return;
        post('taskToggle', { sourcepos: holder.getAttribute('data-sourcepos'), checked: box.checked });
      });
    });

    // 7. Images open large in a lightbox; a click closes it.
    images.forEach(function (img) {
      done.add(img);
      img.style.cursor = 'zoom-in';
      img.addEventListener('click', function (event) {
        event.preventDefault();
        var overlay = doc.create('div');
        overlay.className = 'lightbox-overlay';
        var large = img.cloneNode(false);
        done.add(large);
        large.className = 'lightbox-img';
        large.style.cursor = 'default';
        overlay.appendChild(large);
        doc.body().appendChild(overlay);
        requestAnimationFrame(function () {
          overlay.style.opacity = '1';
        });
        overlay.addEventListener('click', function () {
          overlay.style.opacity = '0';
          setTimeout(function () {
            overlay.remove();
          }, 200);
        });
      });
    });

    // 8. Footnotes show as a popover while the pointer is on their reference.
    Array.prototype.forEach.call(doc.all('.footnote-ref a, sup.footnote-ref a'), function (link) {
      if (done.has(link)) return;
      done.add(link);
      var popover = null;
      function hide() {
        if (popover) popover.remove();
        popover = null;
      }
      link.addEventListener('mouseenter', function () {
        hide();
        var href = link.getAttribute('href') || '';
        if (href.charAt(0) !== '#') return;
        var note = doc.byId(href.slice(1));
        if (!note) return;
        var copy = note.cloneNode(true);
        var backref = copy.querySelector('.footnote-backref');
        if (backref) backref.remove();
        popover = doc.create('div');
        popover.className = 'footnote-popover';
        popover.innerHTML = copy.innerHTML;
        doc.body().appendChild(popover);
        var box = link.getBoundingClientRect();
        popover.style.top = (box.bottom + window.scrollY + 6) + 'px';
        popover.style.left = Math.max(8, Math.min(box.left, window.innerWidth - 420)) + 'px';
      });
      link.addEventListener('mouseleave', hide);
    });

    // 9. Wiki-links to notes the app does not know are drawn as broken (again for every link: the names may be new).
    if (update && update.names) knownNames = new Set(update.names);
    var prefix = 'parvane://wiki/';
    Array.prototype.forEach.call(doc.all('a.wiki-link'), function (link) {
      var href = link.getAttribute('href') || '';
      if (href.indexOf(prefix) !== 0) return;
      var target = href.slice(prefix.length).split('#')[0];
      try {
        target = decodeURIComponent(target);
      } catch (malformed) {
        // A raw-HTML link with a stray "%": compared as written.
      }
      if (knownNames.size > 0 && !knownNames.has(target.toLowerCase())) {
        link.classList.add('wiki-link-broken');
        markedBroken.add(link);
      } else if (markedBroken.has(link)) {
        link.classList.remove('wiki-link-broken');
        markedBroken.delete(link);
      }
    });
  }
  content(null);
  if (page) page.onContent(content);
})();
