// Small media files made in memory, so the page tests need no image or video files.

import zlib from 'node:zlib';

// A grey PNG of the given size, encoded here so the test needs no image files; with
// `stored`, its rows are kept uncompressed, so the file is as large as its pixels.
export function png(width, height, { stored = false } = {}) {
  const table = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; k += 1) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  const crc = (bytes) => {
    let c = 0xffffffff;
    for (const b of bytes) c = table[(c ^ b) & 0xff] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  };
  const chunk = (type, data) => {
    const body = Buffer.concat([Buffer.from(type, 'ascii'), data]);
    const length = Buffer.alloc(4);
    length.writeUInt32BE(data.length);
    const sum = Buffer.alloc(4);
    sum.writeUInt32BE(crc(body));
    return Buffer.concat([length, body, sum]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8; // bit depth
  header[9] = 0; // grey
  const rows = Buffer.alloc((width + 1) * height, 128);
  for (let y = 0; y < height; y += 1) rows[y * (width + 1)] = 0;
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('IDAT', zlib.deflateSync(rows, { level: stored ? 0 : zlib.constants.Z_DEFAULT_COMPRESSION })),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

// An MP4 header of `size` bytes: "ftyp" at offset 4, zeros after it.
export function mp4(size) {
  const bytes = Buffer.alloc(size);
  bytes.write('ftypisom', 4, 'ascii');
  return bytes;
}
