#pragma once

#include <QObject>

#include <cstdio>
#include <cstdlib>

namespace gl7::test {

// The widget (or action) named `name` under `root`. A missing one ends the
// test program at once: every later step would only fail less clearly.
template <typename T>
T* Child(QObject* root, const char* name) {
    T* found = root->findChild<T*>(name);
    if (found == nullptr) {
        std::fprintf(stderr, "no %s named %s under %s\n", T::staticMetaObject.className(), name,
                     qPrintable(root->objectName()));
        std::abort();
    }
    return found;
}

}  // namespace gl7::test
