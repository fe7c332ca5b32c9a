// The page's message handlers, window.webkit.messageHandlers.NAME.postMessage(body), carried to the app over the
// web channel (this text follows qwebchannel.js). Messages posted before the channel is up wait in order.
(function () {
  'use strict';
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
})();
