// Types of texts.mjs for the parity test.
export interface TextCall {
  key: string | undefined;
  keyText: string;
  text: string | undefined;
  one: string | undefined;
  count: 'count' | 'none' | 'unknown';
  where: string;
}
export interface TextTreeLike {
  [key: string]: string | TextTreeLike;
}
export const sourceRoot: string;
export const englishFile: string;
export function collectCalls(root?: string): TextCall[];
export function keysOf(call: TextCall): string[];
export function textAt(tree: TextTreeLike, key: string): string | undefined;
export function flatten(tree: TextTreeLike, prefix?: string, into?: Map<string, string>): Map<string, string>;
export function check(calls: TextCall[], tree: TextTreeLike): {
  missing: Map<string, TextCall>;
  differs: { call: TextCall; english: string | undefined }[];
  twoTexts: { first: TextCall; second: TextCall }[];
  nonLiteral: TextCall[];
  plainCounted: Map<string, TextCall>;
};
