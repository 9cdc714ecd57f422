/*
 * Builds what the web view sends to a browser: the frame of a page, status pictures as SVG, two
 * style texts and the script, with small helpers that write a JSON string and read a JSON list of
 * strings. WebPage links /style.css and /app.js and writes data-page, by which the script chooses
 * what to run; the script then fetches JSON and fills elements found by their ids. So the markup
 * passed in as main, the style sheet and the script depend on each other's ids, class names and
 * data attributes, and a change to one has to be followed in the others.
 */
#include "web/WebPages.h"

#include "core/Cp1251.h"
#include "core/TextHelpers.h"

#include <cstdio>

namespace velisara {

// Gives the text as one JSON string, its quotes included. Bytes from 0x80 up are copied unchanged,
// so the text must already be UTF-8 for the result to be valid JSON.
std::string JsonString(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        // Where char is signed, the bytes of a Cyrillic letter are negative and would pass for
        // control characters below 0x20; as unsigned, 0xD0 is 208 and is copied.
        const auto byte = static_cast<unsigned char>(c);
        // Unescaped, the quote would end the string early and the backslash would begin an escape.
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20 || c == '<' || c == '>' || c == '&') {
            // Control characters, and what could end a script element, as escapes.
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// Reads a flat list of strings, the form JSON.stringify gives the ticked nicks in the page's
// script. It is not a full JSON parser: the first thing it cannot read ends the reading, and the
// strings finished before it are returned with no sign of the failure. So ["a","b",3,"c"] gives a
// and b, and an empty result can mean an empty list or a text that is no list.
std::vector<std::string> JsonStrings(std::string_view list) {
    std::vector<std::string> strings;
    // Whatever stands before the first bracket is passed over unread.
    std::size_t i = list.find('[');
    if (i == std::string_view::npos) {
        return strings;
    }
    for (++i; i < list.size();) {
        // Spaces and commas separate strings in any number, so a missing or doubled comma is
        // accepted; a tab or a line break here ends the list.
        while (i < list.size() && (list[i] == ' ' || list[i] == ',')) {
            ++i;
        }
        if (i >= list.size() || list[i] != '"') {
            break; // the end of the list, or something that is no string
        }
        std::string text;
        // Becomes true only at the closing quote, which is how a finished string is told from one
        // the end of the text cut off.
        bool whole = false;
        for (++i; i < list.size(); ++i) {
            const char c = list[i];
            if (c == '"') {
                whole = true;
                // break skips the loop's own step, so the closing quote is passed here; otherwise
                // it would be taken for the opening quote of another string.
                ++i;
                break;
            }
            if (c != '\\') {
                text += c;
                continue;
            }
            // Moves on to the character that names the escape. If the text ends at the backslash,
            // whole stays false and the unfinished string is dropped.
            if (++i >= list.size()) {
                break;
            }
            switch (list[i]) {
            case 'n':
                text += '\n';
                break;
            case 'r':
                text += '\r';
                break;
            case 't':
                text += '\t';
                break;
            case 'b':
                text += '\b';
                break;
            case 'f':
                text += '\f';
                break;
            case 'u': {
                unsigned code = 0;
                // i is on the u, so the digits are at i + 1 to i + 4 and the last of them must lie
                // inside the list: with i at 10, the list needs at least 15 characters.
                if (i + 4 >= list.size()) {
                    return strings;
                }
                for (int digit = 1; digit <= 4; ++digit) {
                    const char h = list[i + static_cast<std::size_t>(digit)];
                    const int value = h >= '0' && h <= '9'   ? h - '0'
                                      : h >= 'a' && h <= 'f' ? h - 'a' + 10
                                      : h >= 'A' && h <= 'F' ? h - 'A' + 10
                                                             : -1;
                    // The string being read is not yet in strings, so this return leaves it out
                    // and keeps the ones before it.
                    if (value < 0) {
                        return strings;
                    }
                    // Each digit moves the earlier ones up by four bits: for 0434 the code goes 0,
                    // 4, 67, 1076, the letter д.
                    code = code * 16 + static_cast<unsigned>(value);
                }
                AppendUtf8(text, code); // a nick of the chat's code page needs no surrogate pairs
                // Stops on the last digit; the loop's own step then goes past it.
                i += 4;
                break;
            }
            default:
                // An escape not listed above loses its backslash and keeps its character, so \q
                // gives q instead of an error.
                text += list[i]; // \" \\ \/
            }
        }
        // A string without its closing quote can only be the last thing in the text, so there is
        // nothing after it to read.
        if (!whole) {
            break;
        }
        // text is declared anew for each string, so its contents can be moved out.
        strings.push_back(std::move(text));
    }
    return strings;
}

// Puts main into the common frame of head, heading and links. Of the four arguments only title is
// escaped here. The others go in as markup, so a caller that puts a nick or other outside text
// into them has to escape it first.
std::string WebPage(std::string_view title, std::string_view kind, std::string_view bodyAttributes,
                    std::string_view main) {
    // The charset is declared before the title, so the browser knows it before it meets the first
    // Russian text.
    std::string page = "<!DOCTYPE html>\n<html lang=\"ru\"><head><meta charset=\"utf-8\">"
                       "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
                       "<title>";
    page += HtmlText(title);
    // defer runs the script once the document is parsed. It reads document.body and looks up its
    // elements as soon as it starts, and without defer it would run from the head, before they
    // exist.
    page +=
        "</title><link rel=\"icon\" href=\"/favicon.svg\" type=\"image/svg+xml\"><link rel=\"stylesheet\" "
        "href=\"/style.css\"><script src=\"/app.js\" defer></script>"
        "</head>\n<body data-page=\"";
    // The script compares this value with 'public' and 'operator'. With another value it starts no
    // refresh and attaches no button, so such a page stays as it was served.
    page += kind;
    page += "\"";
    // The caller gives the attributes without a leading space. The script takes data-token from
    // here and sends it as the token field of each POST; on a page without it that field is empty.
    if (!bodyAttributes.empty()) {
        page += ' ';
        page += bodyAttributes;
    }
    page += "><header><h1>Велисара</h1><nav><a href=\"/\">Кто в чате</a><a href=\"/stats\">Статистика</a>"
            "<a href=\"/operator\">Оператор</a></nav></header>\n";
    // This goes in without a main element around it, so the style sheet's rule for main applies
    // only if the argument brings that element itself.
    page += main;
    page += "\n</body></html>\n";
    return page;
}

// Gives the 16 by 16 picture of a status as a whole SVG document. It carries its own xmlns, which
// a browser needs when it loads the picture through an img, as the script does from /status/N.svg.
std::string StatusPicture(int status) {
    if (status == 4) {
        // Cut off: a hollow grey circle, crossed.
        return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" height=\"16\" viewBox=\"0 0 16 16\">"
               "<circle cx=\"8\" cy=\"8\" r=\"6\" fill=\"#9a9a9a\" stroke=\"#4d4d4d\" stroke-width=\"1\"/>"
               "<path d=\"M5.5 5.5l5 5M10.5 5.5l-5 5\" stroke=\"#fff\" stroke-width=\"1.5\"/></svg>";
    }
    // The index is the status. The script's statusNames follows the same numbering, so a new
    // status has to be added in both.
    static const char* const colours[4] = {"#2ecc40", "#f1c40f", "#e74c3c", "#aab7b8"};
    // A status outside 0 to 3 gets the colour of 0, which also keeps the index inside the array: 7
    // and -1 both come out green. The script does likewise, asking for picture 0 when it does not
    // know the status.
    const char* colour = colours[status >= 0 && status < 4 ? status : 0];
    return std::string(
               "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" height=\"16\" viewBox=\"0 0 16 "
               "16\"><circle cx=\"8\" cy=\"8\" r=\"6\" fill=\"") +
           colour + "\" stroke=\"#333\" stroke-width=\"1\"/></svg>";
}

// In a window of up to 40em a table becomes a block with its own sideways scrolling, so a wide one
// moves within itself and the page keeps its width. overflow-x has no such effect on an element
// displayed as a table, hence display: block.
const char* const NarrowReportStyle = R"css(
@media (max-width: 40em) {
  body { margin: .5em; }
  table { display: block; max-width: 100%; overflow-x: auto; }
}
)css";

// Colours are variables on :root, and the dark scheme replaces only those. The narrow-window rules
// weigh the same as the ones they override, so they must stay after them. min-width: 0 lets grid
// and flex items become narrower than their longest word, so that a long nick is broken instead of
// widening its column. #log needs a height of its own because the script scrolls inside it to keep
// the newest line in view. The class failed and the aria-pressed values are set by the script.
const char* const WebStyleSheet = R"css(
:root { color-scheme: light dark; --fg: #1b1b1b; --bg: #fafafa; --box: #fff; --line: #ccc; --accent: #6c3483; }
@media (prefers-color-scheme: dark) { :root { --fg: #eee; --bg: #1e1e1e; --box: #2a2a2a; --line: #555; --accent: #c39bd3; } }
* { box-sizing: border-box; }
body { margin: 0; font: 15px/1.4 system-ui, sans-serif; color: var(--fg); background: var(--bg); }
header { display: flex; flex-wrap: wrap; align-items: center; gap: .5em 1.5em; padding: .5em 1em; border-bottom: 1px solid var(--line); }
header h1 { margin: 0; font-size: 1.3em; color: var(--accent); }
nav a { margin-right: 1em; color: var(--accent); }
main { padding: 1em; max-width: 70em; }
.users { list-style: none; padding: 0; margin: 0; columns: 14em auto; }
.users li { padding: .15em 0; break-inside: avoid; display: flex; align-items: center; gap: .4em; min-width: 0; overflow-wrap: anywhere; }
.users label { min-width: 0; }
.users img { width: 16px; height: 16px; }
.waiting { list-style: none; padding: 0; margin: 0; }
.waiting li { padding: .2em 0; overflow-wrap: anywhere; white-space: pre-line; }
.waiting button { margin-left: .4em; }
.desk { display: grid; grid-template-columns: 1fr 16em; gap: 1em; max-width: none; }
.desk .log { grid-column: 1; grid-row: 1; min-width: 0; }
.desk .controls { grid-column: 1; grid-row: 2; }
.desk .controls h2 { font-size: 1em; margin: .6em 0 .3em; }
.desk aside { grid-column: 2; grid-row: 1 / span 2; min-width: 0; }
#search { width: 100%; margin: .3em 0; font: inherit; }
#state { margin: .2em 0; }
button[aria-pressed=true] { font-weight: bold; outline: 2px solid var(--accent); }
#log { height: 60vh; overflow-y: auto; background: var(--box); border: 1px solid var(--line); padding: .4em; font-family: Arial, sans-serif; }
#log p { margin: 0 0 .2em; white-space: pre-wrap; overflow-wrap: anywhere; }
#log img { vertical-align: middle; max-height: 2em; }
form.say { display: flex; gap: .5em; flex-wrap: wrap; }
form.say textarea { flex: 1 1 20em; min-height: 3em; }
.buttons { display: flex; flex-wrap: wrap; gap: .4em; }
button { font: inherit; padding: .3em .8em; }
#answer { min-height: 1.4em; white-space: pre-wrap; margin: .3em 0; }
.failed { color: #c0392b; }
label.tick { display: flex; align-items: center; gap: .4em; }
@media (max-width: 40em) {
  /* One column in the page's order: the log and the message box, the users to tick, then the buttons. */
  .desk { grid-template-columns: 1fr; }
  .desk .log, .desk aside, .desk .controls { grid-column: 1; grid-row: auto; }
  #log { height: 45vh; }
}
)css";

// The operator part opens /events before it asks for /log.json and holds events in waiting until
// the kept lines are in; the other way round, a line arriving in between could be lost. take drops
// a seq not above shownUpTo: with lines kept up to 40 and events 40 and 41 held, only 41 is added.
// Elements used without a check, such as log, search, say and command, must be on the operator
// page, or the script stops at the missing one. A closing bracket followed by js and a quote would
// end this literal.
const char* const WebScript = R"js(
'use strict';
// What a page of the view does: the list of who is online kept fresh, and on the operator's page the live
// log, the message box, the buttons and the commands. Nothing is taken from the server's texts as HTML but
// the log's own tags, which are rebuilt one by one.
(function () {
  const page = document.body.dataset.page;
  const token = document.body.dataset.token || '';
  const statusNames = ['в сети', 'отошла', 'нет на месте', 'не беспокоить'];

  function userItem(user, tickable, ticked) {
    const li = document.createElement('li');
    const picture = document.createElement('img');
    picture.src = '/status/' + (user.status >= 0 && user.status <= 4 ? user.status : 0) + '.svg';
    picture.alt = user.status === 4 ? 'нет связи' : statusNames[user.status] || statusNames[0];
    if (tickable) {
      const label = document.createElement('label');
      label.className = 'tick';
      const box = document.createElement('input');
      box.type = 'checkbox';
      box.value = user.nick;
      box.checked = ticked.has(user.nick);
      label.append(box, picture, document.createTextNode(user.nick));
      li.append(label);
    } else {
      li.append(picture, document.createTextNode(user.nick));
    }
    return li;
  }

  // Who is online, and how the bot stands: cut off from the chat (the line at the top), its status and mode.
  function refreshUsers(list, tickable) {
    fetch('/online.json', { credentials: 'same-origin' }).then(r => r.json()).then(data => {
      const ticked = new Set([...list.querySelectorAll('input:checked')].map(box => box.value));
      list.replaceChildren(...data.users.map(user => userItem(user, tickable, ticked)));
      const count = document.getElementById('count');
      if (count) count.textContent = String(data.users.length);
      const lost = document.getElementById('lost');
      if (lost) { lost.textContent = data.lost || ''; lost.hidden = data.connected !== false; }
      const state = document.getElementById('state');
      if (state && data.bot) {
        state.textContent = 'Сейчас: статус ' + data.bot.status + ' — ' + statusNames[data.bot.status] +
          ', режим ' + (data.bot.active ? 'обычный' : 'тихий');
        for (const button of document.querySelectorAll('[data-status]')) {
          button.setAttribute('aria-pressed', String(Number(button.dataset.status) === data.bot.status));
        }
        for (const button of document.querySelectorAll('[data-mode]')) {
          button.setAttribute('aria-pressed', String((button.dataset.mode === 'active') === data.bot.active));
        }
      }
    }).catch(() => {});
  }

  // A colour of the log as readable on the log's background as the window makes it: lighter on a dark
  // one, darker on a light one, until it stands out 4.5:1.
  const readable = new Map();
  function rgb(text) {
    const probe = document.createElement('span');
    probe.style.color = text;
    document.body.append(probe);
    const m = /rgba?\((\d+), (\d+), (\d+)/.exec(getComputedStyle(probe).color);
    probe.remove();
    return m ? [Number(m[1]), Number(m[2]), Number(m[3])] : [0, 0, 0];
  }
  function luminance(c) {
    const l = c.map(v => { v /= 255; return v <= 0.04045 ? v / 12.92 : Math.pow((v + 0.055) / 1.055, 2.4); });
    return 0.2126 * l[0] + 0.7152 * l[1] + 0.0722 * l[2];
  }
  function contrast(a, b) {
    const x = luminance(a), y = luminance(b);
    return (Math.max(x, y) + 0.05) / (Math.min(x, y) + 0.05);
  }
  function readableColour(name, background) {
    const key = name + '/' + background;
    if (readable.has(key)) return readable.get(key);
    const base = rgb(background), wanted = rgb(name);
    const end = contrast([255, 255, 255], base) >= contrast([0, 0, 0], base) ? [255, 255, 255] : [0, 0, 0];
    let shown = wanted;
    for (let step = 1; step <= 20 && contrast(shown, base) < 4.5; ++step) {
      shown = wanted.map((v, i) => Math.round(v + (end[i] - v) * step / 20));
    }
    const text = 'rgb(' + shown.join(', ') + ')';
    readable.set(key, text);
    return text;
  }

  // The log's line: the tags the bot makes (font colour, b, i, u, br, the smiles' pictures) rebuilt, all
  // else as text.
  const colour = /^(#[0-9a-fA-F]{3,6}|[a-zA-Z]{3,20})$/;
  function rebuild(node, into) {
    for (const child of node.childNodes) {
      if (child.nodeType === Node.TEXT_NODE) {
        into.append(document.createTextNode(child.textContent));
        continue;
      }
      if (child.nodeType !== Node.ELEMENT_NODE) continue;
      const tag = child.tagName.toLowerCase();
      let made = null;
      if (tag === 'br') { into.append(document.createElement('br')); continue; }
      if (tag === 'img') {
        const src = child.getAttribute('src') || '';
        const m = /^Smiles\/([A-Za-z0-9_.\-]{1,64})$/.exec(src);
        if (m) {
          const img = document.createElement('img');
          img.src = '/smiles/' + encodeURIComponent(m[1]);
          img.alt = '';
          into.append(img);
        }
        continue;
      }
      if (tag === 'font') {
        made = document.createElement('span');
        const c = child.getAttribute('color') || '';
        if (colour.test(c)) {
          const log = document.getElementById('log');
          made.style.color = readableColour(c, getComputedStyle(log).backgroundColor);
        }
      } else if (tag === 'b' || tag === 'i' || tag === 'u') {
        made = document.createElement(tag);
      } else {
        made = document.createElement('span');
      }
      rebuild(child, made);
      into.append(made);
    }
  }
  function logLine(html) {
    const parsed = new DOMParser().parseFromString('<body>' + html + '</body>', 'text/html');
    const p = document.createElement('p');
    rebuild(parsed.body, p);
    return p;
  }

  // The session is over (a logout elsewhere, its time, the bot started again): the page says so and leads
  // to the login.
  function sessionOver() {
    const stopped = document.getElementById('stopped');
    if (stopped) stopped.hidden = false;
  }
  function post(path, fields) {
    const body = new URLSearchParams(fields);
    body.set('token', token);
    return fetch(path, { method: 'POST', body, credentials: 'same-origin' }).then(r => {
      if (r.status === 401) sessionOver();
      return r.json();
    });
  }
  function show(answer) {
    const out = document.getElementById('answer');
    out.textContent = answer.text || (answer.done ? 'Готово' : '');
    out.className = answer.done ? '' : 'failed';
  }

  if (page === 'public') {
    const list = document.getElementById('online');
    setInterval(() => refreshUsers(list, false), 5000);
  }
  if (page === 'operator') {
    const log = document.getElementById('log');
    const users = document.getElementById('users');
    refreshUsers(users, true);
    setInterval(() => refreshUsers(users, true), 3000);
    // The log: what the bot keeps of it, then each line as it comes; lines are numbered, so that one that
    // came both ways shows once.
    const search = document.getElementById('search');
    const matches = p => !search.value || p.textContent.toLowerCase().includes(search.value.toLowerCase());
    search.addEventListener('input', () => { for (const p of log.children) p.hidden = !matches(p); });
    let shownUpTo = -1;
    let waiting = [];
    function take(line) {
      if (line.seq <= shownUpTo) return;
      shownUpTo = line.seq;
      if (line.clear) { log.replaceChildren(); return; }
      const atEnd = log.scrollTop + log.clientHeight >= log.scrollHeight - 4;
      const p = logLine(line.html);
      p.hidden = !matches(p);
      log.append(p);
      while (log.childElementCount > 2000) log.firstElementChild.remove();
      if (atEnd) log.scrollTop = log.scrollHeight;
    }
    const events = new EventSource('/events');
    events.onmessage = event => {
      const line = JSON.parse(event.data);
      if (waiting) waiting.push(line); else take(line);
    };
    events.onerror = () => {
      // Closed for good, or trying again: the log's own answer tells whether the session is still there.
      fetch('/log.json', { credentials: 'same-origin' }).then(r => {
        if (r.status === 401) { events.close(); sessionOver(); }
      }).catch(() => {});
    };
    fetch('/log.json', { credentials: 'same-origin' }).then(r => {
      if (r.status === 401) { sessionOver(); return { lines: [] }; }
      return r.json();
    }).then(data => {
      for (const line of data.lines) take(line);
      for (const line of waiting) take(line);
      waiting = null;
      log.scrollTop = log.scrollHeight;
    }).catch(() => { waiting = null; });
    // The messages that wait for users who are away: shown while the bot keeps them or any wait, each with
    // a button that forgets it.
    const waitingBox = document.getElementById('waiting');
    const waitingList = document.getElementById('waiting-list');
    function refreshWaiting() {
      fetch('/tell.json', { credentials: 'same-origin' }).then(r => r.json()).then(data => {
        if (!data.messages) return;
        waitingBox.hidden = !data.on && data.messages.length === 0 && !data.failure;
        document.getElementById('waiting-state').textContent = data.failure ? data.failure :
          (data.on ? '' : '«!передай» выключено. ') + (data.messages.length ? '' : 'Сообщений для передачи нет.');
        waitingList.replaceChildren(...data.messages.map(message => {
          const li = document.createElement('li');
          const forget = document.createElement('button');
          forget.textContent = 'Забыть';
          forget.addEventListener('click', () => {
            if (!window.confirm('Забыть сообщение ' + message.number + '? Оно не будет передано.')) return;
            post('/action', { kind: 'command', line: '/forget ' + message.number })
              .then(answer => { show(answer); refreshWaiting(); })
              .catch(() => show({ done: false, text: 'Нет ответа от бота' }));
          });
          li.append(document.createTextNode(message.number + '. ' + message.from + ' → ' + message.to + ', ' +
            message.when + ': ' + message.text), forget);
          return li;
        }));
      }).catch(() => {});
    }
    refreshWaiting();
    setInterval(refreshWaiting, 5000);
    const say = document.getElementById('say');
    say.addEventListener('submit', event => {
      event.preventDefault();
      const to = event.submitter ? event.submitter.value : 'common';
      const nicks = [...users.querySelectorAll('input:checked')].map(box => box.value);
      post('/action', { kind: 'say', to, text: say.elements.text.value, nicks: JSON.stringify(nicks) })
        .then(answer => { show(answer); if (answer.done) say.elements.text.value = ''; })
        .catch(() => show({ done: false, text: 'Нет ответа от бота' }));
    });
    for (const button of document.querySelectorAll('[data-command]')) {
      button.addEventListener('click', () => {
        const line = button.dataset.command;
        const fields = { kind: 'command', line };
        if (button.dataset.confirm) {
          if (!window.confirm(button.dataset.confirm)) return;
          fields.confirm = 'yes';
        }
        post('/action', fields).then(show).catch(() => show({ done: false, text: 'Нет ответа от бота' }));
      });
    }
    const typed = document.getElementById('command');
    typed.addEventListener('submit', event => {
      event.preventDefault();
      const line = typed.elements.line.value;
      const fields = { kind: 'command', line };
      if (line.trim() === '/quit') {
        if (!window.confirm('Завершить бота?')) return;
        fields.confirm = 'yes';
      }
      post('/action', fields).then(answer => { show(answer); if (answer.done) typed.elements.line.value = ''; })
        .catch(() => show({ done: false, text: 'Нет ответа от бота' }));
    });
  }
})();
)js";

} // namespace velisara
