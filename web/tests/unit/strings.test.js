// The default Mongolian strings: the shape every page and the native side
// rely on, and the texts that other parts of the program quote exactly.
import { describe, expect, it } from 'vitest';
import strings from '../../src/strings/mn.json';

// Group, number of texts, and the dotted paths of its texts in document order.
const GROUPS = [
  ['brand', 3, ['name', 'company', 'product']],
  ['speech', 6, ['title', 'engine', 'try', 'pressHold', 'listening', 'result']],
  ['home', 6, ['title', 'subtitle', 'hold', 'toggle', 'engine', 'micNote']],
  ['accessibility', 4, ['title', 'body', 'steps', 'open']],
  [
    'errors',
    18,
    [
      'mic-permission-missing.mac',
      'mic-permission-missing.windows',
      'audio-capture',
      'network',
      'service-not-allowed',
      'other',
      'signed-out',
      'inject-blocked.mac',
      'inject-blocked.windows',
      'accessibility-missing',
      'AI_FAILED',
      'NETWORK',
      'LIMIT_EXCEEDED',
      'TEXT_TOO_LONG',
      'no-speech',
      'rate-limited',
      'engine-unavailable',
      'UPGRADE_REQUIRED',
    ],
  ],
  [
    'account',
    11,
    ['title', 'signedOutLead', 'login', 'waiting', 'logout', 'manage', 'offline', 'loginFailed', 'noBrowser', 'copy', 'copied'],
  ],
  [
    'overlay',
    19,
    [
      'starting',
      'listening',
      'finalizing',
      'finalizingFor',
      'finalizingSlow',
      'done',
      'errors.mic-permission-missing',
      'errors.audio-capture',
      'errors.network',
      'errors.service-not-allowed',
      'errors.signed-out',
      'errors.inject-blocked.mac',
      'errors.inject-blocked.windows',
      'errors.accessibility-missing',
      'errors.inject-no-keys',
      'errors.no-speech',
      'errors.rate-limited',
      'errors.other',
      'errors.engine-unavailable',
    ],
  ],
  ['tabs', 3, ['home', 'history', 'settings']],
  [
    'history',
    20,
    [
      'search',
      'empty',
      'noMatch',
      'more',
      'copy',
      'copied',
      'edit',
      'save',
      'cancel',
      'delete',
      'deleteConfirm',
      'original',
      'words',
      'sync.pending',
      'sync.synced',
      'sync.failed',
      'sync.local_only',
      'syncPending',
      'syncOffline',
      'onWeb',
    ],
  ],
  [
    'settings',
    60,
    [
      'title',
      'activation',
      'hold',
      'toggle',
      'holdShort',
      'toggleShort',
      'text',
      'capitalize',
      'period',
      'privacy',
      'analytics',
      'analyticsHelp',
      'saved',
      'cloudHistory',
      'cloudHistoryHelp',
      'cloudHistoryOff',
      'turnOff',
      'turnOn',
      'cancel',
      'needsSignIn',
      'failed',
      'insert',
      'insertMethod',
      'insertPaste',
      'insertType',
      'insertHelp',
      'insertTypePastes',
      'tail',
      'tailHelp',
      'tailOff',
      'tailSeconds',
      'startup',
      'autostart',
      'autostartHelp',
      'shortcuts',
      'shortcutBasic',
      'shortcutAi',
      'shortcutChange',
      'shortcutReset',
      'shortcutRecording',
      'shortcutRecordingHelp',
      'shortcutInactive.mac',
      'shortcutInactive.windows',
      'shortcutInactive.portal',
      'shortcutInactive.command',
      'shortcutInactive.commandAi',
      'shortcutErrors.invalid',
      'shortcutErrors.needs-modifier',
      'shortcutErrors.needs-two',
      'shortcutErrors.reserved',
      'shortcutErrors.duplicate',
      'shortcutErrors.needs-key',
      'language',
      'languagePick',
      'languageHelp',
      'languageAiNote',
      'synced',
      'onWeb',
      'aiTone',
      'aiToneHelp',
    ],
  ],
  [
    'aiPanel',
    17,
    [
      'original',
      'pick',
      'tone.formal',
      'tone.casual',
      'toneHint',
      'generating',
      'edited',
      'keys.insert',
      'keys.pick',
      'keys.nav',
      'keys.edit',
      'keys.original',
      'keys.close',
      'keys.saveEdit',
      'keys.cancelEdit',
      'keys.retry',
      'noOperations',
    ],
  ],
  [
    'onboarding',
    50,
    [
      'progress',
      'slogan',
      'welcome',
      'start',
      'continue',
      'later',
      'skip',
      'signInTitle',
      'signInBody',
      'micTitle',
      'micBody',
      'micPromptMac',
      'micCheck',
      'micChecking',
      'micRetry',
      'micOk',
      'micDeniedTitle',
      'micDeniedBody',
      'micSteps.windows.step1',
      'micSteps.windows.step2',
      'micSteps.windows.step3',
      'micSteps.windows.step4',
      'micSteps.mac.step1',
      'micSteps.mac.step2',
      'micSteps.mac.step3',
      'micSteps.mac.step4',
      'micNoDeviceTitle',
      'micNoDeviceBody',
      'micFailedTitle',
      'micFailedBody',
      'micSettingsMissing',
      'shortcutTitle',
      'shortcutBody',
      'shortcutRecommended',
      'shortcutChoice.ctrlAlt',
      'shortcutChoice.ctrlSpace',
      'shortcutChoice.altSpace',
      'shortcutChoice.ctrlAltSpace',
      'shortcutCustom',
      'shortcutAiCommand',
      'tryTitle',
      'tryHold',
      'tryToggle',
      'tryMic',
      'tryPlaceholder',
      'tryDone',
      'startupTitle',
      'startupBody',
      'startupKeys',
      'finish',
    ],
  ],
  [
    'update',
    19,
    [
      'title',
      'version',
      'check',
      'checking',
      'upToDate',
      'available',
      'required',
      'install',
      'restartNote',
      'downloading',
      'downloadingPct',
      'waiting',
      'installing',
      'retry',
      'failed.check-failed',
      'failed.download-failed',
      'failed.install-failed',
      'failed.not-configured',
      'failed.other',
    ],
  ],
  ['errorCard', 4, ['title', 'micSettings', 'signIn', 'dismiss']],
  ['tray', 7, ['open', 'quit', 'updateCheck', 'updateReady', 'tooltip', 'tooltipListening', 'tooltipBusy']],
  ['announcements', 5, ['open', 'dismiss', 'outdatedTitle', 'outdatedBody', 'update']],
  ['timeSaved', 11, ['title', 'today', 'recent', 'faster', 'typing', 'speaking', 'words', 'recentLine', 'empty', 'basis', 'basisSpeedup']],
];

// Texts other parts of the program depend on byte for byte.
const EXACT_TEXTS = [
  ['tray.open', 'Нээх'],
  ['tray.quit', 'Гарах'],
  ['tray.updateCheck', 'Шинэчлэл шалгах'],
  ['tray.updateReady', 'Шинэчлэх ({version})'],
  ['tray.tooltip', 'Taviren Voice'],
  ['tray.tooltipListening', 'Taviren Voice — бичиж байна…'],
  ['tray.tooltipBusy', 'Taviren Voice — боловсруулж байна…'],
  ['brand.name', 'Taviren Voice'],
  ['brand.company', 'Taviren'],
  ['brand.product', 'Voice'],
  ['errors.network', 'Интернэт холболт алга. Яриаг танихад интернэт шаардлагатай. Холболтоо шалгаад дахин оролдоно уу.'],
  [
    'errors.audio-capture',
    'Микрофон олдсонгүй эсвэл өөр программ ашиглаж байна. Микрофоноо холбож, системийн тохиргоонд зөв микрофон сонгогдсон эсэхийг шалгаад дахин оролдоно уу.',
  ],
  [
    'errors.service-not-allowed',
    'Яриа таних үйлчилгээ одоогоор хүсэлт хүлээж авахгүй байна. Хэсэг хугацааны дараа дахин оролдоно уу. Удаан үргэлжилбэл app-аа шинэчилнэ үү.',
  ],
  [
    'errors.mic-permission-missing.mac',
    'Taviren Voice микрофон ашиглах зөвшөөрөлгүй байна. System Settings → Privacy & Security → Microphone хэсэгт Taviren Voice-г асаагаад дахин оролдоно уу.',
  ],
  ['errors.rate-limited', 'Яриа таних үйлчилгээ түр ачаалалтай байна. Хэдэн секунд хүлээгээд дахин оролдоно уу.'],
  ['errors.other', 'Алдаа гарлаа. Дахин оролдоно уу.'],
  ['errors.engine-unavailable', 'Яриа таних хэсэг эхэлсэнгүй. Дахин оролдоно уу, болохгүй бол app-аа дахин асаана уу.'],
  ['errors.no-speech', 'Текст танигдсангүй (эсвэл үйлчилгээний хязгаарт хүрсэн). Хэдэн секундын дараа дахин ярьж үзнэ үү.'],
  ['errors.inject-blocked.mac', 'Энэ цонх руу автоматаар бичих боломжгүй. Текст хуулагдсан тул ⌘V дарж буулгана уу.'],
  [
    'errors.accessibility-missing',
    'Текст оруулахын тулд System Settings → Privacy & Security → Accessibility хэсэгт Taviren Voice-г зөвшөөрнө үү. Текст хуулагдсан тул ⌘V дарж болно.',
  ],
  ['errors.signed-out', 'Taviren Voice ашиглахын тулд нэвтэрнэ үү.'],
  ['errors.AI_FAILED', 'AI боловсруулалт амжилтгүй. Enter — дахин оролдох, 0 — анхны текст.'],
  ['errors.NETWORK', 'Сервертэй холбогдож чадсангүй. Интернэт холболтоо шалгана уу.'],
  ['errors.LIMIT_EXCEEDED', 'Хэрэглээний хязгаарт хүрлээ. Түр хүлээгээд дахин оролдоно уу.'],
  ['errors.TEXT_TOO_LONG', 'Текст хэт урт байна.'],
  ['errors.UPGRADE_REQUIRED', 'Энэ хувилбар AI-д дэмжигдэхээ больсон. Taviren Voice-оо шинэчилнэ үү.'],
  ['overlay.starting', 'Бэлтгэж байна…'],
  ['overlay.listening', 'Сонсож байна…'],
  ['overlay.finalizing', 'Боловсруулж байна…'],
  ['overlay.finalizingFor', 'Боловсруулж байна… {s} с'],
  ['overlay.finalizingSlow', 'Удаж байна, түр хүлээнэ үү… {s} с'],
  ['overlay.done', 'Орууллаа'],
  ['overlay.errors.network', 'Интернэт холболт алга. Шалгаад дахин ярина уу.'],
  ['overlay.errors.audio-capture', 'Микрофон олдсонгүй. Микрофоноо шалгана уу.'],
  ['overlay.errors.service-not-allowed', 'Яриа таних үйлчилгээ хаалттай. Дараа дахин оролдоно уу.'],
  ['overlay.errors.mic-permission-missing', 'Микрофоны зөвшөөрөл алга. Taviren Voice цонхонд заавар бий.'],
  ['overlay.errors.rate-limited', 'Түр ачаалалтай байна. Хэдэн секундын дараа дахин ярина уу.'],
  ['overlay.errors.other', 'Алдаа гарлаа. Дахин оролдоно уу.'],
  ['overlay.errors.engine-unavailable', 'Яриа таних эхэлсэнгүй. Дахин оролдоно уу.'],
  ['overlay.errors.no-speech', 'Текст олдсонгүй (эсвэл хязгаарт хүрсэн).'],
  ['overlay.errors.inject-blocked.mac', 'Энд бичих боломжгүй. Текст хуулагдсан — ⌘V дарна уу.'],
  ['overlay.errors.accessibility-missing', 'Accessibility зөвшөөрөл алга. Текст хуулагдсан — ⌘V дарна уу.'],
  ['overlay.errors.signed-out', 'Нэвтрээгүй байна. Taviren Voice цонхноос нэвтэрнэ үү.'],
  ['update.version', 'Хувилбар {version}'],
  ['update.available', 'Шинэ хувилбар {version} гарлаа'],
  ['update.downloadingPct', 'Шинэчлэлийг татаж байна… {pct}%'],
  ['update.failed.check-failed', 'Шинэчлэл шалгаж чадсангүй. Интернэт холболтоо шалгаад дахин оролдоно уу.'],
  ['update.failed.download-failed', 'Шинэчлэлийг татаж чадсангүй. Интернэт холболтоо шалгаад дахин оролдоно уу.'],
  ['update.failed.install-failed', 'Шинэчлэлийг суулгаж чадсангүй. taviren.mn/download хуудаснаас шинэ хувилбарыг татаж суулгана уу.'],
  ['update.failed.not-configured', 'Энэ хувилбарт автомат шинэчлэл идэвхжээгүй байна.'],
  ['update.failed.other', 'Алдаа гарлаа. Дахин оролдоно уу.'],
  ['settings.shortcutErrors.invalid', 'Энэ товчийг товчлолд ашиглах боломжгүй.'],
  [
    'settings.shortcutErrors.needs-modifier',
    'Ctrl, Alt эсвэл Super товчтой хамт дарна уу (Shift дангаараа хүрэлцэхгүй). Эс бөгөөс энэ товчоор бичих боломжгүй болно.',
  ],
  [
    'settings.shortcutErrors.needs-two',
    'Ганц Ctrl, Alt-ыг товчлол болгох боломжгүй. Хоёр товчийг хамт (жишээ нь Ctrl + Alt) эсвэл үсэгтэй хамт дарна уу.',
  ],
  ['settings.shortcutErrors.reserved', 'Esc нь яриаг цуцлахад зориулагдсан тул товчлол болгох боломжгүй.'],
  ['settings.shortcutErrors.duplicate', 'Энэ товчлолыг нөгөө үйлдэл ашиглаж байна.'],
  ['history.sync.pending', 'Хадгалагдаж байна'],
  ['history.sync.synced', ''],
  ['history.sync.failed', 'Хадгалж чадсангүй'],
  ['history.sync.local_only', 'Зөвхөн энэ компьютерт'],
  ['history.words', '{n} үг'],
  ['history.syncPending', '{n} бичлэг хадгалагдахыг хүлээж байна'],
  ['aiPanel.tone.formal', 'Албан'],
  ['aiPanel.tone.casual', 'Энгийн'],
  ['speech.engine', 'Яриа таних: {language}'],
  ['settings.tailSeconds', '{s} секунд'],
  ['timeSaved.faster', '{times}× хурдан'],
  ['timeSaved.words', '{words} үгийг ярьж бичлээ.'],
  ['timeSaved.recentLine', 'Сүүлийн 30 хоногт нийт {saved} хэмнэсэн.'],
  ['timeSaved.basis', 'Минутад {wpm} үг шивэх дундаж хурдаар тооцов.'],
  ['timeSaved.basisSpeedup', 'Ярих нь гараар шивэхээс {times} дахин хурдан: минутад {wpm} үг шивэх дундаж хурдаар тооцов.'],
];

const PLACEHOLDERS = ['language', 'n', 'pct', 's', 'saved', 'times', 'version', 'words', 'wpm'];

function leaves(node, prefix = '', out = []) {
  for (const [key, value] of Object.entries(node)) {
    const path = prefix ? `${prefix}.${key}` : key;
    if (value !== null && typeof value === 'object') leaves(value, path, out);
    else out.push([path, value]);
  }
  return out;
}

const allTexts = leaves(strings);

describe('default strings', () => {
  it('has the groups in document order', () => {
    expect(Object.keys(strings)).toEqual(GROUPS.map(([group]) => group));
  });

  it.each(GROUPS)('group %s holds %i texts in document order', (group, count, paths) => {
    const texts = leaves(strings[group]);
    expect(texts.map(([path]) => path)).toEqual(paths);
    expect(texts).toHaveLength(count);
  });

  it('holds 263 texts, every one a string, only history.sync.synced empty', () => {
    expect(allTexts).toHaveLength(263);
    for (const [path, text] of allTexts) expect(typeof text, path).toBe('string');
    expect(allTexts.filter(([, text]) => text === '').map(([path]) => path)).toEqual(['history.sync.synced']);
  });

  it.each(EXACT_TEXTS)('%s is exact', (path, text) => {
    expect(Object.fromEntries(allTexts)[path]).toBe(text);
  });

  it('uses only the known placeholders, and only in the exact texts', () => {
    const exact = new Set(EXACT_TEXTS.map(([path]) => path));
    for (const [path, text] of allTexts) {
      const names = [...text.matchAll(/\{([^}]*)\}/g)].map((match) => match[1]);
      for (const name of names) expect(PLACEHOLDERS, path).toContain(name);
      if (names.length) expect(exact.has(path), path).toBe(true);
    }
  });

  it('gives the non-Mac branch texts that fit a Linux desktop', () => {
    const others = allTexts.filter(([path]) => /(^|\.)windows(\.|$)/.test(path));
    expect(others.length).toBeGreaterThan(0);
    for (const [path, text] of others) {
      expect(text, path).not.toMatch(/⌘|System Settings|Privacy & Security|Windows|Win\b/);
      expect(text.trim(), path).not.toBe('');
    }
    expect(strings.errors['inject-blocked'].windows).toContain('Ctrl+V');
    expect(strings.overlay.errors['inject-blocked'].windows).toContain('Ctrl+V');
  });
});
