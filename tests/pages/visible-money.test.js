// The page's money reader against the program's: every text of the table that the
// program's reader is tested on (tests/items/visible_money_texts.json) reads here as the
// same record, and the creator takes a minimum pay exactly when that record is an
// explicit amount or range.

import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { test } from 'node:test';

import { readsAsOnePayAmount, readVisibleMoney } from '../../frontend/src/listings/visible-money.js';

const rows = JSON.parse(readFileSync(new URL('../items/visible_money_texts.json', import.meta.url), 'utf8'));

test('every text of the program’s table reads as the program reads it', () => {
  for (const row of rows) {
    assert.deepEqual(readVisibleMoney(row.text, row.periodic), row.expect, row.name);
    if (row.periodic === 'kept') {
      assert.equal(readsAsOnePayAmount(row.text), row.expect.status === 'explicit_visible_text', row.name);
    }
  }
});
