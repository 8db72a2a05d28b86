import { describe, expect, it } from 'vitest';
import { mount } from '@vue/test-utils';
import Icon from '../../src/runtime/components/Icon.vue';
import { ICON_PATHS } from '../../src/runtime/components/icons.js';
import Segmented from '../../src/segmented/Segmented.vue';

const ICON_NAMES = [
  'home',
  'history',
  'settings',
  'mic',
  'check',
  'alert',
  'sparkles',
  'copy',
  'pencil',
  'trash',
  'x',
  'search',
  'chevron',
  'external',
  'logout',
  'refresh',
  'cloud',
  'keyboard',
  'power',
  'user',
];

describe('Icon', () => {
  it('knows exactly the twenty names', () => {
    expect(Object.keys(ICON_PATHS).sort()).toEqual([...ICON_NAMES].sort());
  });

  it.each(ICON_NAMES)('draws %s as one stroked path', (name) => {
    const svg = mount(Icon, { props: { name } }).find('svg');
    expect(svg.attributes()).toMatchObject({
      viewBox: '0 0 24 24',
      fill: 'none',
      stroke: 'currentColor',
      'stroke-width': '1.75',
      'stroke-linecap': 'round',
      'stroke-linejoin': 'round',
      width: '1.15em',
      height: '1.15em',
      'aria-hidden': 'true',
    });
    expect(svg.classes()).toContain('shrink-0');
    const paths = svg.findAll('path');
    expect(paths).toHaveLength(1);
    expect(paths[0].attributes('d')).toBe(ICON_PATHS[name]);
  });

  it.each(['nope', 'constructor', '__proto__', ''])('draws nothing for %j', (name) => {
    expect(mount(Icon, { props: { name } }).findAll('path')).toHaveLength(0);
  });

  it('samples of the table are exact', () => {
    expect(ICON_PATHS.check).toBe('m5 12.5 4.5 4.5L19 7.5');
    expect(ICON_PATHS.power).toBe('M12 3v8M6.3 6.3a8 8 0 1 0 11.4 0');
  });
});

describe('Segmented', () => {
  const options = [
    { value: 'formal', label: 'Албан' },
    { value: 'casual', label: 'Энгийн' },
    { value: 'plain', label: 'Шууд' },
  ];

  function render(modelValue = 'casual') {
    return mount(Segmented, { props: { modelValue, options, labelledby: 'tone-label' } });
  }

  it('is a labelled radio group of the options in order', () => {
    const wrapper = render();
    const group = wrapper.find('[role="radiogroup"]');
    expect(group.attributes('aria-labelledby')).toBe('tone-label');
    const buttons = wrapper.findAll('button');
    expect(buttons.map((b) => b.text())).toEqual(['Албан', 'Энгийн', 'Шууд']);
    expect(buttons.map((b) => b.attributes('role'))).toEqual(['radio', 'radio', 'radio']);
    expect(buttons.map((b) => b.attributes('aria-checked'))).toEqual(['false', 'true', 'false']);
  });

  it('marks the selected option with the surface and the others with ink-2', () => {
    const buttons = render('formal').findAll('button');
    expect(buttons[0].classes()).toEqual(expect.arrayContaining(['bg-surface', 'font-medium', 'text-ink', 'shadow-card']));
    expect(buttons[1].classes()).toEqual(expect.arrayContaining(['text-ink-2', 'hover:text-ink']));
    expect(buttons[1].classes()).not.toContain('bg-surface');
  });

  it.each([
    ['another option', 2, 'plain'],
    ['the selected option', 1, 'casual'],
  ])('a click on %s reports it', async (_, index, value) => {
    const wrapper = render('casual');
    await wrapper.findAll('button')[index].trigger('click');
    expect(wrapper.emitted('update:modelValue')).toEqual([[value]]);
    // The parent decides: nothing changes until it passes a new value.
    expect(wrapper.findAll('button')[1].attributes('aria-checked')).toBe('true');
  });

  it('follows the value the parent passes back', async () => {
    const wrapper = render('casual');
    await wrapper.setProps({ modelValue: 'plain' });
    expect(wrapper.findAll('button').map((b) => b.attributes('aria-checked'))).toEqual(['false', 'false', 'true']);
  });

  it('selects nothing for a value outside the options', () => {
    expect(render('other').findAll('[aria-checked="true"]')).toHaveLength(0);
  });
});
