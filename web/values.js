// How the variables list shows a value and reads what is typed into it. The
// gauges read frequencies and codes as binary-coded decimal: one decimal
// digit in each four bits, so COM 122.80 is 0x2280 (8832). Those variables
// are shown and typed in the form they stand for; every other variable as
// a plain number. A typed text that is not a value of its variable is
// refused with the reason, and nothing is sent.

const nibbles = (value, count) => {
  const digits = [];
  for (let i = count - 1; i >= 0; i--) digits.push((value >> (4 * i)) & 0xf);
  return digits;
};
const decimal = (digits) => digits.every((d) => d <= 9);
const bcd = (digits) => digits.reduce((v, d) => (v << 4) | d, 0);

// name -> { format(value) -> text or null, parse(text) -> value or null, form }
const FORMS = {
  com_frequency: {
    form: 'a frequency in MHz, as 122.80',
    format: (v) => {
      const d = nibbles(v, 4);
      return decimal(d) && v <= 0xffff ? `1${d[0]}${d[1]}.${d[2]}${d[3]}` : null;
    },
    parse: (t) => {
      const m = /^1(\d)(\d)\.(\d)(\d)?$/.exec(t);
      return m ? bcd([m[1], m[2], m[3], m[4] || '0'].map(Number)) : null;
    },
  },
  adf_frequency: {
    form: 'the hundreds, tens and units of kHz, as 350',
    format: (v) => {
      const d = nibbles(v, 3);
      return decimal(d) && v <= 0xfff ? d.join('') : null;
    },
    parse: (t) => (/^\d{3}$/.test(t) ? bcd([...t].map(Number)) : null),
  },
  adf_frequency_extra: {
    form: 'the thousands and tenths of kHz around the other three digits, as 1xxx.5',
    format: (v) => {
      const [thousands, zero, tenths] = nibbles(v, 3);
      return decimal([thousands, tenths]) && zero === 0 && v <= 0xfff ? `${thousands}xxx.${tenths}` : null;
    },
    parse: (t) => {
      const m = /^(\d)xxx\.(\d)$/i.exec(t);
      return m ? (Number(m[1]) << 8) | Number(m[2]) : null;
    },
  },
  transponder_code: {
    form: 'four digits 0 to 7, as 1200',
    format: (v) => {
      const d = nibbles(v, 4);
      return d.every((x) => x <= 7) && v <= 0xffff ? d.join('') : null;
    },
    parse: (t) => (/^[0-7]{4}$/.test(t) ? bcd([...t].map(Number)) : null),
  },
};

export const isCoded = (info) => Object.hasOwn(FORMS, info.name) && /^BCD/.test(info.unit || '');

// The text shown for a value of the variable.
export function showValue(info, value) {
  if (typeof value !== 'number') return String(value);
  if (isCoded(info)) {
    const text = FORMS[info.name].format(value);
    // A value that is no code of its form is shown as the raw digits it holds.
    return text ?? `0x${value.toString(16).toUpperCase()}`;
  }
  return String(Math.round(value * 1e6) / 1e6);
}

// What a typed text sets: { value } to send, or { refused } with the reason.
export function readValue(info, typed) {
  const text = typed.trim();
  if (isCoded(info)) {
    const form = FORMS[info.name];
    // The raw code is taken too, as 0x2280.
    const v = /^0x[0-9a-f]{1,4}$/i.test(text) ? Number.parseInt(text.slice(2), 16) : form.parse(text);
    return v === null ? { refused: `“${text}” is not ${form.form}` } : { value: v };
  }
  // Number('') is 0 and Number(' 1e3 ') 1000: only a plain decimal number is a value.
  if (!/^[-+]?(\d+\.?\d*|\.\d+)([eE][-+]?\d+)?$/.test(text)) return { refused: `“${text}” is not a number` };
  const v = Number(text);
  if (!Number.isFinite(v)) return { refused: `“${text}” is not a number` };
  if (info.integer && (!Number.isInteger(v) || v < -2147483648 || v > 2147483647))
    return { refused: `${text} is not a whole number of 32 bits` };
  return { value: v };
}

// The number a value is plotted as: the one the list shows (COM 122.8, ADF
// 350, its thousands and tenths 1xxx.5 as 1000.5, transponder 7000); null
// for what is no number, or no code of its form (a gap in the chart).
export function plotValue(info, value) {
  if (typeof value !== 'number' || !Number.isFinite(value)) return null;
  if (!isCoded(info)) return value;
  const text = FORMS[info.name].format(value);
  return text === null ? null : Number(text.replace(/x/g, '0'));
}
