// The page: one terminal of 80 x 25 connected to its own program on the
// server. The program's terminal output arrives in binary frames and goes to
// the terminal as it is; the keys the terminal makes go back the same way.
'use strict';
(() => {
  const COLUMNS = 80;
  const ROWS = 25;
  // The colours of the PC's text screen, in the order of the ANSI colours.
  const theme = {
    background: '#000000', foreground: '#aaaaaa', cursor: '#aaaaaa',
    black: '#000000', red: '#aa0000', green: '#00aa00', yellow: '#aa5500',
    blue: '#0000aa', magenta: '#aa00aa', cyan: '#00aaaa', white: '#aaaaaa',
    brightBlack: '#555555', brightRed: '#ff5555', brightGreen: '#55ff55', brightYellow: '#ffff55',
    brightBlue: '#5555ff', brightMagenta: '#ff55ff', brightCyan: '#55ffff', brightWhite: '#ffffff',
  };
  const terminal = new Terminal({
    cols: COLUMNS, rows: ROWS, scrollback: 0, theme, fontSize: 16,
    fontFamily: '"DejaVu Sans Mono", "Liberation Mono", monospace',
    cursorBlink: true, drawBoldTextInBrightColors: false,
  });
  const container = document.getElementById('terminal');
  const notice = document.getElementById('notice');
  const noticeText = document.getElementById('notice-text');
  terminal.open(container);

  // What the tests and the benchmarks read: the terminal, and what came in.
  const state = { terminal, bytesReceived: 0, framesReceived: 0, lastFrameAt: 0, open: false, closed: null };
  window.marlin = state;

  // The screen stays 80 x 25: the window's size sets the font's.
  function fitFont() {
    const screen = container.querySelector('.xterm-screen');
    if (!screen || !screen.offsetWidth) return;
    const roomWidth = window.innerWidth - 16;
    const roomHeight = window.innerHeight - 64;
    const scale = Math.min(roomWidth / screen.offsetWidth, roomHeight / screen.offsetHeight);
    const size = Math.max(8, Math.min(40, Math.floor(terminal.options.fontSize * scale)));
    if (size !== terminal.options.fontSize) terminal.options.fontSize = size;
  }
  window.addEventListener('resize', fitFont);

  let socket = null;
  const encoder = new TextEncoder();
  function send(bytes) {
    if (socket && socket.readyState === WebSocket.OPEN) socket.send(bytes);
  }
  terminal.onData((text) => send(encoder.encode(text)));
  terminal.onBinary((text) => send(Uint8Array.from(text, (c) => c.charCodeAt(0) & 0xff)));

  function describeEnd(event) {
    if (event.code === 1000 && /^\d+$/.test(event.reason)) return `The program ended (exit status ${event.reason}).`;
    if (event.reason === 'idle') return 'The session was closed: nothing was typed for too long.';
    return `The connection ended (${event.code}${event.reason ? ': ' + event.reason : ''}).`;
  }

  function connect() {
    notice.hidden = true;
    terminal.reset();
    state.open = false;
    state.closed = null;
    const scheme = location.protocol === 'https:' ? 'wss://' : 'ws://';
    socket = new WebSocket(scheme + location.host + '/ws' + location.search);
    socket.binaryType = 'arraybuffer';
    socket.onopen = () => {
      state.open = true;
      socket.send(JSON.stringify({ resize: [terminal.cols, terminal.rows] }));
      terminal.focus();
    };
    socket.onmessage = (event) => {
      if (!(event.data instanceof ArrayBuffer)) return;
      const bytes = new Uint8Array(event.data);
      state.bytesReceived += bytes.length;
      state.framesReceived += 1;
      state.lastFrameAt = performance.now();
      terminal.write(bytes);
    };
    socket.onclose = (event) => {
      state.open = false;
      state.closed = { code: event.code, reason: event.reason };
      noticeText.textContent = describeEnd(event);
      notice.hidden = false;
    };
  }
  document.getElementById('restart').addEventListener('click', connect);

  fitFont();
  connect();
})();
