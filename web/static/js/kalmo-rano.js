/* Runs in the head, before the page is drawn: restores the collapsed sidebar so it never jumps. */
try {
  if (window.localStorage.getItem('sidebar-skupljen') === '1') {
    document.documentElement.classList.add('sidebar-skupljen');
  }
} catch (e) { /* storage may be off; the sidebar then starts open */ }
