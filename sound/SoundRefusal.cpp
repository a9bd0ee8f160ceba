/*
 * Maps each SoundRefusal to two strings: its enumerator name, which gl7tool's JSON output carries
 * as the refusal field, and the Russian message box text shown under kRefusalCaption.
 */
#include "sound/SoundRefusal.h"

namespace gl7 {

// Each name is spelled exactly as its enumerator, so it matches the refusal strings the tests
// expect, such as "ErrorSamples".
std::string_view RefusalName(SoundRefusal refusal) {
    switch (refusal) {
        case SoundRefusal::ErrorFileOpen:
            return "ErrorFileOpen";
        case SoundRefusal::ErrorSoundType:
            return "ErrorSoundType";
        case SoundRefusal::ErrorChannels:
            return "ErrorChannels";
        case SoundRefusal::ErrorSamples:
            return "ErrorSamples";
        case SoundRefusal::ErrorBits:
            return "ErrorBits";
        case SoundRefusal::ErrorLen:
            return "ErrorLen";
        case SoundRefusal::ErrorRiffSize:
            return "ErrorRiffSize";
    }
    // Reached only by a value outside the listed enumerators, such as one cast from an integer,
    // which gets an empty view.
    return "";
}

// Texts that span two lines break them with CR LF inside the literal; the command line's text form
// prints them as plain line breaks.
std::string_view RefusalText(SoundRefusal refusal) {
    switch (refusal) {
        case SoundRefusal::ErrorFileOpen:
            return "Ошибка выбора файла, файл поврежден или имеет другую версию";
        case SoundRefusal::ErrorSoundType:
            return "Неверный тип звуковых данных.";
        case SoundRefusal::ErrorChannels:
            return "Это не монофоническое звучание.\r\nКорректное воспроизведение невозможно.";
        case SoundRefusal::ErrorSamples:
            return "К сожалению, Вы выбрали неподдерживаемую скорость воспроизведения.\r\n"
                   "Допускается использовать 11,025 кГц или 22,050 кГц.";
        case SoundRefusal::ErrorBits:
            return "Неподдерживаемая разрядность звука.\r\n"
                   "Допускается использовать только 8-ми битный звук.";
        case SoundRefusal::ErrorLen:
            // 256 Кб is the checker's data limit, 0x40000 = 262144 bytes.
            return "Слишком большой файл!\r\nУстройство может запомнить максимум 256 Кб.";
        case SoundRefusal::ErrorRiffSize:
            return "Размер файла в заголовке меньше его звуковых данных.\r\n"
                   "Файл поврежден или записан не до конца.";
    }
    return "";
}

}  // namespace gl7
