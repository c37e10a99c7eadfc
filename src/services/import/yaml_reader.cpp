/*
 * Keeps one YAML reader for the whole program in a function-local static, built on first use, so a
 * module that installs itself while loading finds it ready.
 */
#include "services/import/yaml_reader.h"

#include "core/late_library.h"

namespace tolvex {

namespace {

ModuleEntry<YamlMapReader>& yamlReaderEntry() {
    static ModuleEntry<YamlMapReader> entry("libtolvex_yaml.so", "the YAML module (libtolvex_yaml.so)");
    return entry;
}

}  // namespace

void installYamlMapReader(YamlMapReader reader) { yamlReaderEntry().install(reader); }

YamlMapReader installedYamlMapReader() { return yamlReaderEntry().installed(); }

YamlMapReader yamlMapReader() { return yamlReaderEntry().get(); }

}  // namespace tolvex
