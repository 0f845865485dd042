// Colour arithmetic for the canvas maps. The maps compute their colours rather than read them from
// the style sheet, because each item's colour follows from its place in the tree.

export type Rgb = readonly [number, number, number];

const channel = (value: number): number => Math.min(255, Math.max(0, Math.round(value)));

// Hue in degrees (any value, taken modulo 360), saturation and lightness from 0 to 1.
export function hslToRgb(hue: number, saturation: number, lightness: number): Rgb {
  const h = (((hue % 360) + 360) % 360) / 360;
  const s = Math.min(1, Math.max(0, saturation));
  const l = Math.min(1, Math.max(0, lightness));
  if (s === 0) return [channel(l * 255), channel(l * 255), channel(l * 255)];
  const q = l < 0.5 ? l * (1 + s) : l + s - l * s;
  const p = 2 * l - q;
  const part = (t: number): number => {
    const u = t < 0 ? t + 1 : t > 1 ? t - 1 : t;
    if (u < 1 / 6) return p + (q - p) * 6 * u;
    if (u < 1 / 2) return q;
    if (u < 2 / 3) return p + (q - p) * (2 / 3 - u) * 6;
    return p;
  };
  return [channel(part(h + 1 / 3) * 255), channel(part(h) * 255), channel(part(h - 1 / 3) * 255)];
}

export const rgbText = ([r, g, b]: Rgb, alpha = 1): string => (alpha >= 1 ? `rgb(${r}, ${g}, ${b})` : `rgba(${r}, ${g}, ${b}, ${alpha})`);

// `amount` of the way from `colour` to `target`, per channel.
export function mixRgb(colour: Rgb, target: Rgb, amount: number): Rgb {
  return [0, 1, 2].map((i) => channel(colour[i] + (target[i] - colour[i]) * amount)) as unknown as Rgb;
}

export const scaleRgb = (colour: Rgb, factor: number): Rgb => colour.map((c) => channel(c * factor)) as unknown as Rgb;

export const WHITE: Rgb = [255, 255, 255];
