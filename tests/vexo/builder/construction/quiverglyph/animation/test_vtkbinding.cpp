// VTK's readiness: loading the library registers no VTK factory; the first
// ensure_vtk registers VTK's OpenGL factories exactly once, even when many
// threads ask at the same time, and the classes the scene needs then come
// out as their OpenGL kinds.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include <vtkCollection.h>
#include <vtkObjectFactory.h>
#include <vtkObjectFactoryCollection.h>
#include <vtkPolyDataMapper.h>
#include <vtkRenderWindow.h>
#include <vtkRenderer.h>
#include <vtkShaderProperty.h>
#include <vtkSmartPointer.h>
#include <vtkTexture.h>

#include "vexo/builder/construction/quiverglyph/animation/vtkbinding.hpp"

namespace {

using namespace vexo::builder::construction::quiverglyph;

int opengl_factories() {
    int count = 0;
    vtkObjectFactoryCollection* factories = vtkObjectFactory::GetRegisteredFactories();
    factories->InitTraversal();
    while (vtkObjectFactory* factory = factories->GetNextItem()) {
        if (std::string(factory->GetClassName()) == "vtkRenderingOpenGL2ObjectFactory") ++count;
    }
    return count;
}

TEST(VtkBinding, LoadingRegistersNothingAndTheFirstUseRegistersOpenGLOnceAcrossThreads) {
    if (vtk_bound()) GTEST_SKIP() << "an earlier case of this process has bound VTK";
    EXPECT_EQ(opengl_factories(), 0) << "the library registered VTK factories while loading";

    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) threads.emplace_back([] { ensure_vtk(); });
    for (auto& thread : threads) thread.join();
    ensure_vtk();

    EXPECT_TRUE(vtk_bound());
    EXPECT_EQ(opengl_factories(), 1);
}

TEST(VtkBinding, TheSceneClassesAreTheirOpenGLKinds) {
    ensure_vtk();
    EXPECT_TRUE(vtkSmartPointer<vtkRenderWindow>::New()->IsA("vtkOpenGLRenderWindow"));
    EXPECT_TRUE(vtkSmartPointer<vtkRenderer>::New()->IsA("vtkOpenGLRenderer"));
    EXPECT_TRUE(vtkSmartPointer<vtkPolyDataMapper>::New()->IsA("vtkOpenGLPolyDataMapper"));
    EXPECT_TRUE(vtkSmartPointer<vtkTexture>::New()->IsA("vtkOpenGLTexture"));
    EXPECT_TRUE(vtkSmartPointer<vtkShaderProperty>::New()->IsA("vtkOpenGLShaderProperty"));
    EXPECT_EQ(opengl_factories(), 1);
}

}  // namespace
