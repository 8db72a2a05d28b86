// The settings' one schema, config/settings.json, which the program is built
// from: the pages take each setting's default and allowed values from it.
import schema from '../../../../../config/settings.json';

const setting = (key) => schema.settings.find((s) => s.key === key);

/** The record as a new installation has it, its members in their stored order. */
export const DEFAULT_SETTINGS = Object.freeze(Object.fromEntries(schema.settings.map((s) => [s.key, s.default])));

/** The values a setting allows, in the schema's order. */
export const allowedValues = (key) => setting(key).values;
