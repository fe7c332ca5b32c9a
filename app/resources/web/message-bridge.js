// The page's message handlers, window.webkit.messageHandlers.NAME.postMessage(body), carried to the app over the
// web channel (this text follows qwebchannel.js). Messages posted before the channel is up wait in order.
//
// And window.parvanePage, through which a later render of the note replaces the page's content in place: the app
// serves a script that hands the new content to receive() and asks the page to load it with update(). The scripts
// that work on the content register with onContent() and run again, in the order they first ran, over what is new
// (each leaves alone what it worked on before).
(function () {
  'use strict';
  // The document's own members, taken from its interfaces before the page has content: read from the document, an
  // element of the note with a name (<img name="currentScript">, <form name="head">) would stand in for the member
  // it names.
  var doc = (function () {
    function getter(name) {
      var get = Object.getOwnPropertyDescriptor(Document.prototype, name).get;
      return function () { return get.call(document); };
    }
    function method(name) {
      var call = Document.prototype[name];
      return function () { return call.apply(document, arguments); };
    }
    return {
      currentScript: getter('currentScript'),
      body: getter('body'),
      head: getter('head'),
      create: method('createElement'),
      range: method('createRange'),
      fragment: method('createDocumentFragment')
    };
  })();
  var names = ['linkClicked', 'scrollSync', 'copyToClipboard', 'taskToggle', 'clickToSource'];
  var bridge = null;
  var waiting = [];
  function send(call) {
    if (bridge) call(bridge);
    else waiting.push(call);
  }
  var handlers = {};
  names.forEach(function (name) {
    handlers[name] = Object.freeze({
      postMessage: function (body) {
        send(function (to) { to.post(name, body); });
      }
    });
  });
  window.webkit = Object.freeze({ messageHandlers: Object.freeze(handlers) });
  // The app shows the page once it is parsed and its scripts have run; images and fonts may still be on their way.
  document.addEventListener('DOMContentLoaded', function () {
    var url = location.href;
    send(function (to) { to.ready(url); });
  });
  new QWebChannel(qt.webChannelTransport, function (channel) {
    bridge = channel.objects.bridge;
    waiting.forEach(function (call) { call(bridge); });
    waiting = [];
  });

  var steps = [];
  var contentEnd = null;  // the page's own elements (its scripts, the libraries' styles) start here
  var received = {};      // content by the URL of the script that brought it
  var latest = null;

  // The top-level nodes of the content last put in place, in their order, each with its markup as it came (before
  // the scripts worked on it). A later content that begins with the same markup keeps those nodes as the scripts
  // made them, and only what follows is put in place and worked on: the page lays out and the scripts redo only
  // what changed. The content the page loaded with is replaced whole the first time.
  var shownNodes = [];
  var shownMarkup = [];

  function markupOf(node) {
    return node.nodeType === 1 ? node.outerHTML : node.nodeType + ':' + node.nodeValue;
  }

  // The child of the body that holds the node, or null when a script took the node out.
  function topOf(node, body) {
    while (node && node.parentNode !== body) node = node.parentNode;
    return node;
  }

  // The note's HTML is parsed as markup set on an element is (as in the body, where the page's own load puts it):
  // none of its scripts ever runs, and the page's policy refuses its event handlers as it does on a load.
  function replaceContent(html) {
    var body = doc.body();
    var end = contentEnd && body.contains(contentEnd) ? contentEnd : null;
    if (end && end.parentNode !== body) {
      // The note left an element open around the page's own elements: they move out of it.
      var own = [];
      for (var node = end; node; node = node.nextSibling) own.push(node);
      own.forEach(function (node) { body.appendChild(node); });
    }
    var holder = doc.create('div');
    holder.innerHTML = html;
    var nodes = Array.prototype.slice.call(holder.childNodes);
    var markup = nodes.map(markupOf);

    var kept = 0;
    while (kept < nodes.length && kept < shownMarkup.length && markup[kept] === shownMarkup[kept]) kept++;
    // A node a script took out, or whose holder (a wrapper a script made) also holds a node that changed, is put in
    // again with the rest.
    while (kept > 0) {
      var last = topOf(shownNodes[kept - 1], body);
      var next = kept < shownNodes.length ? topOf(shownNodes[kept], body) : null;
      if (last && last !== next) break;
      kept--;
    }

    var old = doc.range();
    if (kept > 0) old.setStartAfter(topOf(shownNodes[kept - 1], body));
    else old.setStart(body, 0);
    if (end) old.setEndBefore(end);
    else old.setEnd(body, body.childNodes.length);
    old.deleteContents();
    var fresh = doc.fragment();
    for (var i = kept; i < nodes.length; i++) fresh.appendChild(nodes[i]);
    body.insertBefore(fresh, end);
    shownNodes = shownNodes.slice(0, kept).concat(nodes.slice(kept));
    shownMarkup = markup;
  }

  function apply(content, fraction) {
    var body = doc.body();
    replaceContent(content.html);
    body.style.paddingTop = content.inset > 0 ? Math.floor(content.inset) + 'px' : '';
    var update = { names: content.names };
    steps.forEach(function (step) {
      try {
        step(update);
      } catch (error) {
        console.error(error);
      }
    });
    // The reader's place, as the app keeps it: the same fraction of the page (reported back as that fraction).
    var scrollable = Math.max(1, body.scrollHeight - window.innerHeight);
    if (fraction > 0.01) {
      window.scrollTo(0, fraction * scrollable);
      window.parvaneScrollPlaced = { y: window.scrollY, fraction: fraction };
    }
  }

  var page = Object.freeze({
    contentEndsBefore: function (node) {
      if (!contentEnd) contentEnd = node;
    },
    onContent: function (step) {
      if (typeof step === 'function') steps.push(step);
    },
    receive: function (html, knownNames, inset) {
      var script = doc.currentScript();
      if (script) received[script.src] = { html: String(html), names: knownNames, inset: Number(inset) || 0 };
    },
    update: function (url, nonce, fraction) {
      latest = url;
      var script = doc.create('script');
      script.nonce = nonce;
      script.onload = function () {
        var content = received[script.src];
        delete received[script.src];
        script.remove();
        if (url !== latest) return;
        if (!content) {
          send(function (to) { to.updateFailed(url); });
          return;
        }
        try {
          apply(content, fraction);
        } catch (error) {
          // The app loads a whole page instead.
          console.error(error);
          send(function (to) { to.updateFailed(url); });
          return;
        }
        send(function (to) { to.ready(url); });
      };
      script.onerror = function () {
        delete received[script.src];
        script.remove();
        if (url === latest) send(function (to) { to.updateFailed(url); });
      };
      script.src = url;
      doc.head().appendChild(script);
      return true;
    }
  });
  Object.defineProperty(window, 'parvanePage', { value: page });
})();
