// The pages' one road to native code: every call module's function puts
// exactly this on the wire. The table is where the command names and argument
// keys the native binder reads are checked.
import { afterEach, describe, expect, it, vi } from 'vitest';
import catalogue from '../../../config/events.json';
import { localOffsetMinutes, usageState } from '../../src/commands/usage.js';
import { installBridge, removeBridge } from '../support/mock.js';

const modules = import.meta.glob('../../src/commands/*.js', { eager: true });
const handler = () => {};
const KEY = { vk: 65, down: true, ctrl: true, alt: false, shift: false, meta: false };
const CHOICE = { kind: 'result', id: 'r-1', text: 'Сайн', edited: false };

// module, function, its arguments, what reaches the transport
const WIRE = [
  ['ai', 'aiPanelState', [], { invoke: 'ai_panel_state', args: {} }],
  ['ai', 'aiOperations', [], { invoke: 'ai_operations', args: {} }],
  ['ai', 'aiGenerate', ['clean', 'formal'], { invoke: 'ai_generate', args: { operation: 'clean', tone: 'formal' } }],
  ['ai', 'aiFinish', [CHOICE], { invoke: 'ai_finish', args: { choice: CHOICE } }],
  ['ai', 'onAiOpen', [handler], { listen: 'ai://open' }],
  ['ai', 'onAiDelta', [handler], { listen: 'ai://delta' }],
  ['ai', 'onAiDone', [handler], { listen: 'ai://done' }],
  ['auth', 'authStatus', [], { invoke: 'auth_status', args: {} }],
  ['auth', 'authLogin', [], { invoke: 'auth_login', args: {} }],
  ['auth', 'authLogout', [], { invoke: 'auth_logout', args: {} }],
  ['auth', 'onAccountChanged', [handler], { listen: 'account://changed' }],
  ['auth', 'onAuthError', [handler], { listen: 'auth://error' }],
  ['auth', 'onNoBrowser', [handler], { listen: 'auth://nobrowser' }],
  ['dictation', 'onSessionOutcome', [handler], { listen: 'session://outcome' }],
  ['dictation', 'onSessionOverlay', [handler], { listen: 'session://overlay' }],
  ['dictation', 'onSessionLevel', [handler], { listen: 'session://level' }],
  ['history', 'historyList', [{ limit: 50 }], { invoke: 'history_list', args: { query: { limit: 50 } } }],
  ['history', 'historyUpdate', ['h-1', 'Засвар'], { invoke: 'history_update', args: { id: 'h-1', processedText: 'Засвар' } }],
  ['history', 'historyDelete', ['h-1'], { invoke: 'history_delete', args: { id: 'h-1' } }],
  ['history', 'onHistoryChanged', [handler], { listen: 'history://changed' }],
  ['remote', 'remoteConfig', [], { invoke: 'remote_config', args: {} }],
  ['remote', 'remoteStrings', [], { invoke: 'remote_strings', args: {} }],
  ['remote', 'onRemoteConfig', [handler], { listen: 'remote://config' }],
  ['remote', 'onRemoteStrings', [handler], { listen: 'remote://strings' }],
  ['settings', 'settingsGet', [], { invoke: 'settings_get', args: {} }],
  ['settings', 'settingsUpdate', [{ tailMs: 600 }], { invoke: 'settings_update', args: { settings: { tailMs: 600 } } }],
  ['settings', 'onSettingsChanged', [handler], { listen: 'settings://changed' }],
  ['shortcuts', 'shortcutsGet', [], { invoke: 'shortcuts_get', args: {} }],
  ['shortcuts', 'shortcutSet', ['ai', 'Ctrl+KeyA'], { invoke: 'shortcut_set', args: { action: 'ai', accelerator: 'Ctrl+KeyA' } }],
  ['shortcuts', 'shortcutsPause', [true], { invoke: 'shortcuts_pause', args: { paused: true } }],
  ['shortcuts', 'shortcutsPageKey', [KEY], { invoke: 'shortcuts_page_key', args: { key: KEY } }],
  ['shortcuts', 'shortcutsPageFocus', [false], { invoke: 'shortcuts_page_focus', args: { focused: false } }],
  ['shortcuts', 'onShortcutsChanged', [handler], { listen: 'shortcuts://changed' }],
  ['speech', 'micCheck', [], { invoke: 'mic_check', args: {} }],
  ['speech', 'speechTestStart', [], { invoke: 'speech_test_start', args: {} }],
  ['speech', 'speechTestStop', [], { invoke: 'speech_test_stop', args: {} }],
  ['speech', 'onSessionEvent', [handler], { listen: 'session://event' }],
  ['speech', 'onSessionFinal', [handler], { listen: 'session://final' }],
  ['sync', 'syncStatus', [], { invoke: 'sync_status', args: {} }],
  ['sync', 'cloudHistorySet', [true], { invoke: 'cloud_history_set', args: { on: true } }],
  ['sync', 'onSyncStatus', [handler], { listen: 'sync://status' }],
  ['system', 'copyToClipboard', ['Сайн'], { invoke: 'copy_to_clipboard', args: { text: 'Сайн' } }],
  ['system', 'accessibilityStatus', [], { invoke: 'accessibility_status', args: {} }],
  ['system', 'accessibilityRequest', [], { invoke: 'accessibility_request', args: {} }],
  ['system', 'openMicSettings', [], { invoke: 'open_mic_settings', args: {} }],
  ['system', 'autostartGet', [], { invoke: 'autostart_get', args: {} }],
  ['system', 'autostartSet', [false], { invoke: 'autostart_set', args: { on: false } }],
  ['system', 'typingPastes', [], { invoke: 'typing_pastes', args: {} }],
  ['updates', 'updateStatus', [], { invoke: 'update_status', args: {} }],
  ['updates', 'updateCheck', [], { invoke: 'update_check', args: {} }],
  ['updates', 'updateInstall', [], { invoke: 'update_install', args: {} }],
  ['updates', 'onUpdateStatus', [handler], { listen: 'update://status' }],
  ['updates', 'onUpdateOpen', [handler], { listen: 'update://open' }],
  ['usage', 'onUsageChanged', [handler], { listen: 'usage://changed' }],
  ['web', 'openPage', ['pricing'], { invoke: 'open_page', args: { key: 'pricing' } }],
  ['web', 'openWeb', ['/account'], { invoke: 'open_web', args: { path: '/account' } }],
];

const exported = (area, name) => modules[`../../src/commands/${area}.js`]?.[name];

afterEach(() => {
  removeBridge();
  vi.restoreAllMocks();
});

describe('call modules', () => {
  it.each(WIRE)('%s.%s makes its one call', async (area, name, args, expected) => {
    const replies = expected.invoke ? { [expected.invoke]: { value: null } } : {};
    const bridge = installBridge(replies);
    const result = await exported(area, name)(...args);
    if (typeof result === 'function') result();
    expect(bridge.calls).toEqual([expected]);
  });

  it('passes a failure through to the caller', async () => {
    installBridge({ open_web: { error: 'invalid path' } });
    await expect(exported('web', 'openWeb')('http://elsewhere')).rejects.toBe('invalid path');
  });

  it('hands an outcome subscriber the code alone', async () => {
    const bridge = installBridge({});
    const codes = [];
    await exported('dictation', 'onSessionOutcome')((code) => codes.push(code));
    bridge.emit('session://outcome', { code: 'no-speech' });
    bridge.emit('session://outcome', { code: null });
    bridge.emit('session://outcome', null);
    expect(codes).toEqual(['no-speech', null, null]);
  });

  it('the table covers every function the modules export', () => {
    const functions = Object.entries(modules).flatMap(([path, module]) =>
      Object.entries(module)
        .filter(([, value]) => typeof value === 'function')
        .map(([name]) => `${path.match(/(\w+)\.js$/)[1]}.${name}`),
    );
    const covered = [...WIRE.map(([area, name]) => `${area}.${name}`), 'usage.usageState', 'usage.localOffsetMinutes'];
    expect(functions.sort()).toEqual(covered.sort());
  });

  it('the pages listen to every event of the catalogue', () => {
    const heard = WIRE.filter(([, , , call]) => call.listen).map(([, , , call]) => call.listen);
    expect(heard.sort()).toEqual(Object.values(catalogue).sort());
  });
});

describe('usage wrapper', () => {
  it.each([
    ['UTC+8', -480, 480],
    ['UTC-5', 300, -300],
    ['UTC', 0, 0],
  ])('sends the offset of %s east positive', async (_, jsOffset, sent) => {
    vi.spyOn(Date.prototype, 'getTimezoneOffset').mockReturnValue(jsOffset);
    expect(Object.is(localOffsetMinutes(), sent)).toBe(true);
    const bridge = installBridge({ usage_state: { value: null } });
    await usageState();
    expect(bridge.calls).toEqual([{ invoke: 'usage_state', args: { localOffsetMinutes: sent } }]);
  });
});
