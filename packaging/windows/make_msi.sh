#!/usr/bin/env bash
# Builds swlink64-windows-x64.msi from the zip's staged folder: wixl makes the
# package from swlink64.wxs, and msibuild adds what this wixl cannot write:
# the Environment table that appends the install folder to PATH ("[~];"
# appends, never replaces, and the "-" prefix takes only that part away
# again at uninstall), the scope conditions of the two PATH components, and
# the two environment actions in the install sequence.
#
#   make_msi.sh STAGE_FOLDER VERSION OUTPUT.msi
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
stage=$1 version=$2 out=$(realpath -m "$3")
for f in swlink.exe swlink64.dll swlink64.jar swlink-tool.jar picocli.jar README.md; do
  [ -f "$stage/$f" ] || { echo "make_msi: no $stage/$f" >&2; exit 1; }
done
rm -f "$out"
# This wixl resolves a File's Source only relative to where it runs.
(cd "$stage" && wixl -a x64 -D Version="$version" -D Stage=. -o "$out" "$here/swlink64.wxs")

q() { msibuild "$out" -q "$1"; }
q 'CREATE TABLE `Environment` (`Environment` CHAR(72) NOT NULL, `Name` CHAR(255) NOT NULL LOCALIZABLE, `Value` CHAR(255) LOCALIZABLE, `Component_` CHAR(72) NOT NULL PRIMARY KEY `Environment`)'
# "=": set at install; "-": removed at uninstall; "*": the system's variable, not the user's.
q "INSERT INTO \`Environment\` (\`Environment\`, \`Name\`, \`Value\`, \`Component_\`) VALUES ('UserPath', '=-PATH', '[~];[INSTALLDIR]', 'UserPath')"
q "INSERT INTO \`Environment\` (\`Environment\`, \`Name\`, \`Value\`, \`Component_\`) VALUES ('MachinePath', '=-*PATH', '[~];[INSTALLDIR]', 'MachinePath')"
q "UPDATE \`Component\` SET \`Condition\` = 'ALLUSERS<>1' WHERE \`Component\` = 'UserPath'"
q "UPDATE \`Component\` SET \`Condition\` = 'ALLUSERS=1' WHERE \`Component\` = 'MachinePath'"
q "INSERT INTO \`InstallExecuteSequence\` (\`Action\`, \`Sequence\`) VALUES ('RemoveEnvironmentStrings', 3300)"
q "INSERT INTO \`InstallExecuteSequence\` (\`Action\`, \`Sequence\`) VALUES ('WriteEnvironmentStrings', 5200)"
echo "$out"
