// Reads a program's terminal bytes with xterm.js and answers with the
// screen. Commands on standard input, one a line:
//   size COLUMNS ROWS   a terminal of that size (first), or a resize
//   feed BASE64         bytes the program wrote
//   show                the screen: a JSON line per row, then the cursor
// A row is {"row":N,"text":T,"attrs":A}: T holds each cell's characters,
// cells parted by U+001F (a wide character's second cell is empty); A holds
// "fg,bg,flags" per cell, parted by ";", a colour -1 for the default, its
// palette index, or 0x1000000 + RGB; flags 1 bold, 2 reverse. Then
// {"cursor":[X,Y,VISIBLE]} and {"end":true}.
'use strict';
const { Terminal } = require('@xterm/headless');
const readline = require('readline');

let term = null;
let pending = Promise.resolve();

function colour(cell, foreground) {
  if (foreground ? cell.isFgDefault() : cell.isBgDefault()) return -1;
  const value = foreground ? cell.getFgColor() : cell.getBgColor();
  if (foreground ? cell.isFgRGB() : cell.isBgRGB()) return 0x1000000 + value;
  return value;
}

function show() {
  const buffer = term.buffer.active;
  const out = [];
  const cell = buffer.getNullCell();
  for (let y = 0; y < term.rows; y++) {
    const line = buffer.getLine(buffer.viewportY + y);
    const texts = [];
    const attrs = [];
    for (let x = 0; x < term.cols; x++) {
      if (!line || !line.getCell(x, cell)) {
        texts.push(' ');
        attrs.push('-1,-1,0');
        continue;
      }
      const chars = cell.getWidth() === 0 ? '' : cell.getChars() || ' ';
      texts.push(chars);
      const flags = (cell.isBold() ? 1 : 0) | (cell.isInverse() ? 2 : 0);
      attrs.push(`${colour(cell, true)},${colour(cell, false)},${flags}`);
    }
    out.push(JSON.stringify({ row: y, text: texts.join('\u001f'), attrs: attrs.join(';') }));
  }
  // The public interface has no cursor visibility; the core service keeps it.
  const hidden = term._core.coreService.isCursorHidden;
  out.push(JSON.stringify({ cursor: [buffer.cursorX, buffer.cursorY, hidden ? 0 : 1] }));
  out.push(JSON.stringify({ end: true }));
  process.stdout.write(out.join('\n') + '\n');
}

function handle(line) {
  const [command, a, b] = line.trim().split(/\s+/);
  if (command === 'size') {
    const columns = Number(a);
    const rows = Number(b);
    if (term === null) {
      term = new Terminal({ cols: columns, rows: rows, allowProposedApi: true, scrollback: 0 });
    } else {
      term.resize(columns, rows);
    }
  } else if (command === 'feed') {
    const bytes = Buffer.from(a || '', 'base64');
    return new Promise((resolve) => term.write(bytes, resolve));
  } else if (command === 'show') {
    show();
  } else if (command) {
    process.stderr.write(`driver.js: unknown command ${command}\n`);
    process.exitCode = 2;
  }
  return undefined;
}

const input = readline.createInterface({ input: process.stdin });
input.on('line', (line) => {
  pending = pending.then(() => handle(line));
});
input.on('close', () => {
  pending.then(() => {}).catch((error) => {
    process.stderr.write(`driver.js: ${error.stack}\n`);
    process.exitCode = 1;
  });
});
