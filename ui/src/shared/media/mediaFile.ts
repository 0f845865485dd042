// A file as the media lists show it, in the similar-media and the duplicate views alike.

export interface MediaFile {
  path: string;
  name: string;
  size: number;
  modified: number | null;
  duration?: number; // videos only, seconds
}

export const isVideoPath = (path: string) => /\.(mp4|mov|m4v)$/i.test(path);
