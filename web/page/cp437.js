// Code page 437, as DOS showed text: byte k is the character at k. The
// control bytes show as DOS drew them, but for tab, line feed and carriage
// return, which lay the text out.
'use strict';

const CP437 = (() => {
  const low = '\u0000☺☻♥♦♣♠•◘\t\n♂♀\r♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼';
  const high = 'ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒáíóúñÑªº¿⌐¬½¼¡«»░▒▓│┤╡╢╖╕╣║╗╝╜╛┐└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀' +
    'αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00a0';
  const table = [...low];
  for (let k = 0x20; k < 0x7F; ++k)
    table.push(String.fromCharCode(k));
  table.push('⌂');
  table.push(...high);
  return {
    decode(bytes) {
      let text = '';
      for (const byte of bytes)
        text += table[byte];
      return text;
    },
  };
})();
