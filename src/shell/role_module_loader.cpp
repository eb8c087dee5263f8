// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/role_module_loader.h"

#include <QFileInfo>
#include <QLibrary>

#include "platform/program_modules.h"

namespace dazi {

MadeRoles loadRoleModule(const RoleContext& context) {
    const QStringList candidates = programModuleCandidates(QStringLiteral("dazi-roles"));
    QString reason;
    for (const QString& candidate : candidates) {
        const QString file = candidate + QStringLiteral(".so");
        if (!QFileInfo::exists(file)) {
            continue;
        }
        QLibrary module(file);
        // The windows made by the module live as long as the program: so does the module. A
        // symbol the program lacks is found now, not at the first call that needs it.
        module.setLoadHints(QLibrary::PreventUnloadHint | QLibrary::ResolveAllSymbolsHint);
        const auto create = reinterpret_cast<CreateRoles>(module.resolve(kCreateRolesSymbol));
        if (!create) {
            if (reason.isEmpty()) {
                reason = module.errorString();
            }
            continue;
        }
        return MadeRoles{std::unique_ptr<Roles>(create(&context)), QString()};
    }
    if (reason.isEmpty()) {
        QStringList files;
        for (const QString& candidate : candidates) {
            files << candidate + QStringLiteral(".so");
        }
        reason = QStringLiteral("找不到模块文件（%1）").arg(files.join(QStringLiteral("，")));
    }
    return MadeRoles{nullptr, reason};
}

}  // namespace dazi
