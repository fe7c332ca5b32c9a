// The page's message handlers, window.webkit.messageHandlers.NAME.postMessage(body), carried to the app over the
// web channel (this text follows qwebchannel.js). Messages posted before the channel is up wait in order.
(function () {
  'use strict';
  var names = ['linkClicked', 'scrollSync', 'copyToClipboard', 'taskToggle', 'clickToSource'];
  var bridge = null;
  var waiting = [];
  var handlers = {};
  names.forEach(function (name) {
    handlers[name] = Object.freeze({
      postMessage: function (body) {
        if (bridge) bridge.post(name, body);
        else waiting.push([name, body]);
      }
    });
  });
  window.webkit = Object.freeze({ messageHandlers: Object.freeze(handlers) });
  new QWebChannel(qt.webChannelTransport, function (channel) {
    bridge = channel.objects.bridge;
    waiting.forEach(function (message) { bridge.post(message[0], message[1]); });
    waiting = [];
  });
})();
