// Tables: a scrolling wrapper, a copy-as-TSV button (only where the app takes copies) and sorting by column; again
// for content the preview page takes in place.
(function () {
  'use strict';
  // The document's members through its interface, as every page script reaches them: read from the document, an
  // element of the note named like one (<img name="querySelectorAll">) would stand in for it.
  var doc = {
    all: Document.prototype.querySelectorAll.bind(document),
    create: Document.prototype.createElement.bind(document)
  };
  var handlers = window.webkit && window.webkit.messageHandlers;
  var canCopy = !!(handlers && handlers.copyToClipboard);
  // The copy buttons of the content shown follow the window's size; one listener for the page.
  var placings = [];
  window.addEventListener('resize', function () {
    placings.forEach(function (placing) { placing.place(); });
  });
  var done = new WeakSet();  // the tables worked on

  // A cell's text without the sort indicator the script put there.
  function cellText(cell) {
    if (!cell) return '';
    if (!cell.querySelector('.sort-indicator')) return cell.textContent;
    var copy = cell.cloneNode(true);
    Array.prototype.forEach.call(copy.querySelectorAll('.sort-indicator'), function (indicator) { indicator.remove(); });
    return copy.textContent;
  }

  function addCopyButton(shell, table) {
    var button = doc.create('button');
    button.type = 'button';
    button.className = 'table-copy-btn';
    button.setAttribute('aria-label', 'Copy table as TSV');
    button.innerHTML = PARVANE_COPY_ICON;
    shell.classList.add('has-copy-btn');
    shell.appendChild(button);
    function place() {
      var top = (table.caption ? table.caption.offsetHeight : 0) + 6;
      button.style.top = top + 'px';
      shell.style.setProperty('--table-copy-top', top + 'px');
    }
    place();
    placings.push({ shell: shell, place: place });
    button.addEventListener('click', function (event) {
      event.preventDefault();
      event.stopPropagation();
      var rows = Array.prototype.filter.call(table.querySelectorAll('tr'), function (row) {
        return row.closest('table') === table;
      });
      var text = rows.map(function (row) {
        return Array.prototype.map.call(row.cells, function (cell) { return cellText(cell).trim(); }).join('\t');
      }).join('\n');
      handlers.copyToClipboard.postMessage(text);
      parvaneShowCopied(button);
    });
  }

  function makeSortable(table) {
    var headers = Array.prototype.slice.call(table.tHead.querySelectorAll('th'));
    var body = table.tBodies.length > 0 ? table.tBodies[0] : table;
    var firstOrder = null;
    headers.forEach(function (header, column) {
      var indicator = doc.create('span');
      indicator.className = 'sort-indicator';
      header.appendChild(indicator);
      header.dataset.sortState = '0';
      header.addEventListener('click', function () {
        var rows = Array.prototype.filter.call(body.children, function (child) { return child.tagName === 'TR'; });
        if (firstOrder === null) firstOrder = rows.slice();
        headers.forEach(function (other) {
          if (other === header) return;
          other.classList.remove('sort-asc', 'sort-desc');
          other.dataset.sortState = '0';
          other.querySelector('.sort-indicator').textContent = '';
        });
        var state = (parseInt(header.dataset.sortState, 10) + 1) % 3;
        header.dataset.sortState = String(state);
        header.classList.remove('sort-asc', 'sort-desc');
        if (state === 0) {
          indicator.textContent = '';
          firstOrder.forEach(function (row) { body.appendChild(row); });
          return;
        }
        header.classList.add(state === 1 ? 'sort-asc' : 'sort-desc');
        indicator.textContent = state === 1 ? ' \u25B2' : ' \u25BC';
        var sorted = rows.slice().sort(function (a, b) {
          return cellText(a.cells[column]).localeCompare(cellText(b.cells[column]), undefined,
                                                         { numeric: true, sensitivity: 'base' });
        });
        if (state === 2) sorted.reverse();
        sorted.forEach(function (row) { body.appendChild(row); });
      });
    });
  }

  function tables() {
    placings = placings.filter(function (placing) { return placing.shell.isConnected; });
    Array.prototype.forEach.call(doc.all('table'), function (table) {
      if (done.has(table)) return;
      done.add(table);
      var shell = doc.create('div');
      shell.className = 'table-shell';
      var wrapper = doc.create('div');
      wrapper.className = 'table-wrapper';
      table.parentNode.replaceChild(shell, table);
      shell.appendChild(wrapper);
      wrapper.appendChild(table);
      if (canCopy) addCopyButton(shell, table);
      if (table.tHead) makeSortable(table);
    });
  }
  tables();
  if (Object.prototype.hasOwnProperty.call(window, 'parvanePage')) window.parvanePage.onContent(tables);
})();
