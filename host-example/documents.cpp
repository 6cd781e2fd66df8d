// A host of vexo's documents alone (vexo::documents, vexo-documents.pc):
// reads a workspace's specification, checks it with the answer-set rules
// and writes it back as XML, without VTK.
//
//   vexo-documents-host WORKSPACE
//
// Exits 0 when the specification reads, checks consistent and reads back
// the same from what was written; 1 otherwise, naming the step.
#include <filesystem>
#include <iostream>
#include <string>

#include "vexo/asp/aspdriver.hpp"
#include "vexo/core/logging.hpp"
#include "vexo/version.hpp"
#include "vexo/xml/reader.hpp"
#include "vexo/xml/serializer.hpp"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: vexo-documents-host WORKSPACE\n";
        return 2;
    }
    const std::filesystem::path spec = std::filesystem::path(argv[1]) / "specifications.xml";
    vexo::logging::Logger& log = vexo::logging::get_logger("vexo-documents-host");
    try {
        const vexo::models::ChartDoc doc = vexo::xml::load_chartdoc_file(spec);
        const auto checked = vexo::asp::check_document(doc);
        if (checked.status != vexo::asp::CheckStatus::Consistent) {
            std::cerr << "vexo-documents-host: check_document: not consistent\n";
            return 1;
        }
        const std::string text = vexo::xml::to_xml_string(doc);
        if (vexo::xml::to_xml_string(vexo::xml::load_chartdoc(text)) != text) {
            std::cerr << "vexo-documents-host: the written specification does not read back the same\n";
            return 1;
        }
        log.info("{} marks, {} atoms", doc.marks.size(), checked.shown.size());
        std::cout << "vexo " << vexo::version() << " documents: " << doc.marks.size() << " marks, consistent, "
                  << text.size() << " bytes written\n";
    } catch (const std::exception& e) {
        std::cerr << "vexo-documents-host: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
