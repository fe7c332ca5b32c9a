// The icons of the copy buttons (code blocks and tables): stroked in the text colour, no fill.
var PARVANE_COPY_ICON = '<svg width="18" height="18" viewBox="0 0 18 18" fill="none" stroke="currentColor" ' +
  'stroke-width="1.5" stroke-linecap="round" stroke-linejoin="round">' +
  '<path d="M12.25 5.75H13.75C14.8546 5.75 15.75 6.6454 15.75 7.75V13.75C15.75 14.8546 14.8546 15.75 13.75 15.75H7.75' +
  'C6.6454 15.75 5.75 14.8546 5.75 13.75V12.25"/>' +
  '<path d="M10.25 2.25H4.25C3.14543 2.25 2.25 3.14543 2.25 4.25V10.25C2.25 11.3546 3.14543 12.25 4.25 12.25H10.25' +
  'C11.3546 12.25 12.25 11.3546 12.25 10.25V4.25C12.25 3.14543 11.3546 2.25 10.25 2.25Z"/><\/svg>';
var PARVANE_CHECK_ICON = '<svg width="12" height="12" viewBox="0 0 12 12" fill="none" stroke="currentColor" ' +
  'stroke-width="1.5" stroke-linecap="round" stroke-linejoin="round"><path d="m1.76,7.004l2.25,3L10.24,1.746"/><\/svg>';
// The copied feedback of a copy button: the check icon and class "copied" for 1.5 s.
function parvaneShowCopied(button) {
  button.classList.add('copied');
  button.innerHTML = PARVANE_CHECK_ICON;
  setTimeout(function () {
    button.classList.remove('copied');
    button.innerHTML = PARVANE_COPY_ICON;
  }, 1500);
}
